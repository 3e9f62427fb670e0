#!/usr/bin/env bash
# Runs every benchmark binary in the given folder and prints one table.
set -euo pipefail
dir=${1:?benchmark folder}
shopt -s nullglob
benches=("$dir"/*_bench)
if [[ ${#benches[@]} -eq 0 ]]; then
    echo "no benchmarks built"
    exit 0
fi
for b in "${benches[@]}"; do
    echo "== $(basename "$b")"
    "$b" --benchmark_counters_tabular=true
done
