#!/usr/bin/env bash
# What building a tree cost, read from its .ninja_log: per tree the summed compile and link
# seconds, the number of sources compiled, and the ten costliest sources.
#   scripts/build_cost.sh build/tsan build/test build/optimised
# The seconds are the wall time of each step as Ninja logged it, so a tree built while the
# machine had other work reads higher; compare trees built alike.
set -euo pipefail

if [[ $# -eq 0 || "$1" == -h || "$1" == --help ]]; then
    echo "usage: $0 TREE..." >&2
    exit 2
fi

for tree in "$@"; do
    log="$tree/.ninja_log"
    if [[ ! -f "$log" ]]; then
        echo "build_cost: $log: no such file" >&2
        exit 1
    fi
    python3 - "$tree" "$log" <<'PY'
import os, sys

tree, log = sys.argv[1], sys.argv[2]
# The log is appended to: an output built twice keeps its latest line only. One command
# with several outputs (a library and its links) logs one line per output with the same
# times and hash: count it once.
latest = {}
with open(log) as f:
    for line in f:
        if line.startswith('#'):
            continue
        fields = line.rstrip('\n').split('\t')
        if len(fields) < 5:
            continue
        start, end, _, output, command_hash = fields[:5]
        latest[output] = (int(start), int(end), command_hash)
steps = {}
for output, (start, end, command_hash) in latest.items():
    steps.setdefault((start, end, command_hash), []).append(output)

def kind(outputs):
    if any(o.endswith(('.o', '.gch', '.pch')) for o in outputs):
        return 'compile'
    if any(o.endswith(('.so', '.a')) or '.so.' in o or o.startswith(('bin/', 'bench/'))
           or '/bin/' in o for o in outputs):
        return 'link'
    return 'other'

seconds = {'compile': 0.0, 'link': 0.0, 'other': 0.0}
costliest = []
for (start, end, _), outputs in steps.items():
    secs = (end - start) / 1000.0
    k = kind(outputs)
    seconds[k] += secs
    if k == 'compile':
        costliest.append((secs, min(outputs)))
costliest.sort(reverse=True)
print(f'{tree}: compile {seconds["compile"]:.0f} s, link {seconds["link"]:.0f} s, '
      f'compile+link {seconds["compile"] + seconds["link"]:.0f} s, '
      f'other {seconds["other"]:.0f} s; {len(costliest)} sources')
for secs, output in costliest[:10]:
    print(f'  {secs:8.1f} s  {output}')
PY
done
