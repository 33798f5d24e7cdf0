#!/usr/bin/env bash
# Runs the README's walk-through as a user would: in a copy of the project
# under git, with the built programs on PATH, one tool's build block and then
# the check, WAV and P6T blocks, each word for word from examples/. The tape
# must be a mode-2 image named SUM whose entry holds a jump, and no file of
# the project may have changed.
#
# usage: readme_workflow.sh BINDIR README SOURCEDIR WORKDIR TOOL
set -euo pipefail

bindir=$1 readme=$2 source=$3 work=$4 tool=$5

# One block of the README, by the name in its marker comment.
block() {
    awk -v marker="<!-- workflow:$1 -->" '
        index($0, marker) { found = 1; next }
        found && /```sh/ { inside = 1; next }
        inside && /```/ { exit }
        inside { sub(/^ +/, ""); print }
    ' "$readme"
}

rm -rf "$work"
mkdir -p "$work/repo"
(cd "$source" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/repo")
cd "$work/repo"
git init -q
git add -A
git -c user.name=test -c user.email=test@invalid commit -qm copy

cd examples
for name in "$tool" check wav p6t; do
    commands=$(block "$name")
    if [ -z "$commands" ]; then
        echo "README has no workflow block named $name" >&2
        exit 1
    fi
    printf '%s\n' "$commands"
    PATH="$bindir:$PATH" bash -euo pipefail -c "$commands" >> "$work/log.txt"
done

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
test -s sum.wav && test -s sum.p6t

# The C program's result address in the README is the one the linker chose.
if [ "$tool" = sdcc ]; then
    documented=$(grep '^ *| 2 | `-2`' "$readme" | awk -F'|' '{ gsub(/ /, "", $7); print $7 }')
    linked=0x$(awk '$2 == "_result" { print substr($1, length($1) - 3); exit }' csum.map)
    if [ "$documented" != "$linked" ]; then
        echo "README gives $documented for csum.c's result, csum.map $linked" >&2
        exit 1
    fi
fi

changed=$(git status --porcelain)
if [ -n "$changed" ]; then
    printf 'the walk-through left the project changed:\n%s\n' "$changed" >&2
    exit 1
fi
echo "README blocks $tool, check, wav, p6t: $(wc -c < sum.cas) bytes, project unchanged"
