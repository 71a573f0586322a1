#!/usr/bin/env bash
# Instruction counts (callgrind) of the programs of bench/programs/ and
# bench/ordinary/, one line `name count` each, sorted: steadier than wall
# time on a busy machine for comparing two builds of the evaluator.
#   bench/instructions.sh [build/release/vyr] [out-file]
# JOBS programs run at once (default: the cores).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
vyr=$(realpath "${1:-build/release/vyr}")
out=${2:-/dev/stdout}
command -v valgrind >/dev/null || { echo "instructions: valgrind is not installed" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
count() {
    local script=$1 name
    name=$(basename "$script" .vyr)
    if valgrind --tool=callgrind --callgrind-out-file=/dev/null "$vyr" "$script" >/dev/null 2>"$tmp/$name.err"; then
        echo "$name $(awk '/Collected/ { print $4 }' "$tmp/$name.err")" >"$tmp/$name.ir"
    else
        echo "$name failed" >"$tmp/$name.ir"
    fi
}
export -f count
export vyr tmp
ls "$here"/programs/*.vyr "$here"/ordinary/*.vyr | xargs -P "${JOBS:-$(nproc)}" -I{} bash -c 'count "$1"' _ {}
cat "$tmp"/*.ir | sort >"$out"
