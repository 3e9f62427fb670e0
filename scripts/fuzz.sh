#!/usr/bin/env bash
# Runs every fuzz target listed in <fuzz-tree>/fuzz/targets.txt for a bounded time, each
# starting from its corpus in the source tree. New inputs go to <fuzz-tree>/fuzz/work/<name>
# (the source corpus is only read); a failing input is kept in <fuzz-tree>/fuzz/artifacts/:
# add it to the target's corpus with the fix, so that the replay test keeps it found.
set -euo pipefail
tree=$(cd "${1:?fuzz build tree}" && pwd)
seconds=${2:-10}
list="$tree/fuzz/targets.txt"
# Reports name functions and lines when a symbolizer is at hand.
for symbolizer in /usr/lib/llvm-16/bin/llvm-symbolizer "$(command -v llvm-symbolizer || true)"; do
    [[ -x "$symbolizer" ]] && { export ASAN_SYMBOLIZER_PATH="$symbolizer"; break; }
done
[[ -s "$list" ]] || { echo "fuzz: no targets listed in $list"; exit 1; }

failed=()
while read -r name binary corpus; do
    work="$tree/fuzz/work/$name"
    artifacts="$tree/fuzz/artifacts"
    mkdir -p "$work" "$artifacts"
    echo "== $name (${seconds} s)"
    if "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 \
            -artifact_prefix="$artifacts/$name-" "$work" "$corpus" \
            >"$tree/fuzz/$name.log" 2>&1; then
        grep -E '^stat::number_of_executed_units|^Done' "$tree/fuzz/$name.log" | tr '\n' ' '
        echo
    else
        echo "FAILED: see $tree/fuzz/$name.log and $artifacts/$name-*"
        grep -E 'ERROR|SUMMARY|deadly signal' "$tree/fuzz/$name.log" | head -5 || true
        failed+=("$name")
    fi
done <"$list"

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "fuzz: ${#failed[@]} target(s) failed: ${failed[*]}"
    exit 1
fi
echo "fuzz: every target ran clean"
