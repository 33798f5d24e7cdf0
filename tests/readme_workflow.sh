#!/usr/bin/env bash
# Runs one of the README's "from source to a running program" blocks word for
# word in a copy of examples/, with the built p6tape first on PATH, and checks
# that it leaves a mode-2 cassette image named SUM whose entry holds a jump.
#
# usage: readme_workflow.sh P6TAPE README EXAMPLES WORKDIR NAME
set -euo pipefail

p6tape=$1 readme=$2 examples=$3 work=$4 name=$5

block=$(awk -v marker="<!-- workflow:$name -->" '
    index($0, marker) { found = 1; next }
    found && /```sh/ { inside = 1; next }
    inside && /```/ { exit }
    inside { sub(/^ +/, ""); print }
' "$readme")
if [ -z "$block" ]; then
    echo "README has no workflow block named $name" >&2
    exit 1
fi

rm -rf "$work"
mkdir -p "$work/bin"
cp "$examples"/* "$work"
ln -s "$p6tape" "$work/bin/p6tape"
cd "$work"
printf '%s\n' "$block"
PATH="$work/bin:$PATH" bash -euo pipefail -c "$block" > log.txt

# Header, tape name, line 10 with &H8412, and the jump at the entry.
expected='d3d3d3d3d3d3d3d3d3d3 53554d000000 0d840a00a5 2648383431320000 00'
got="$(od -An -tx1 -N30 sum.cas | tr -d ' \n')"
if [ "$got" != "$(printf '%s' "$expected" | tr -d ' ')" ]; then
    echo "unexpected header: $got" >&2
    exit 1
fi
if [ "$(od -An -tx1 -j33 -N1 sum.cas | tr -d ' ')" != c3 ]; then
    echo "no jump at the entry" >&2
    exit 1
fi
echo "README block $name: $(wc -c < sum.cas) bytes"
