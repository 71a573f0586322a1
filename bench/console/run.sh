#!/usr/bin/env bash
# Pending console input: a block literal of LINES lines (default 10000) piped
# into the console, which checks after each line whether the input is
# complete. Prints the best wall time of three runs against the target of
# one second; the console must answer the block's length.
set -uo pipefail
build=${1:-build/release}
lines=${LINES_PENDING:-10000}
vyr="$build/vyr"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
{
    echo "x: ["
    for ((i = 0; i < lines; i++)); do echo "    $i \"text $i\" [a b] (c)"; done
    echo "]"
    echo "length? x"
} >"$tmp/input"
expected="== $((lines * 4))"

best=
for _ in 1 2 3; do
    start=$(date +%s%N)
    "$vyr" <"$tmp/input" >"$tmp/out" 2>&1
    end=$(date +%s%N)
    if ! grep -qx -- "$expected" "$tmp/out"; then
        echo "!! pending input: the console did not answer '$expected'" >&2
        exit 1
    fi
    t=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
done
verdict=ok
[ "$best" -lt 1000 ] || verdict="over the 1000 ms target"
printf 'console: %d pending lines of one block, best of 3: %d ms (%s)\n' "$lines" "$best" "$verdict"
