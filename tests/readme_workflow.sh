#!/usr/bin/env bash
# Runs the README's walk-through as a user would: in a copy of the project
# under git, with the built programs on PATH, one tool's build block and then
# the check, WAV and P6T blocks, each word for word from examples/ (with the
# tool's own tape named where the text names the pasmo build's). The tape
# must be a mode-2 image named SUM whose entry holds a jump, and no file of
# the project may have changed. After the pasmo build, every output the
# README shows must be what the programs print.
#
# usage: readme_workflow.sh BINDIR README SOURCEDIR WORKDIR TOOL
set -euo pipefail

bindir=$1 readme=$2 source=$3 work=$4 tool=$5
case $tool in
pasmo) tape=sum-pasmo ;;
sdas) tape=sum-sdas ;;
sdcc) tape=csum ;;
*) echo "unknown tool $tool" >&2; exit 2 ;;
esac

# The fenced block after a marker comment, without the indentation of its
# fence; with a number N, the Nth block after such a marker.
block() {
    awk -v marker="$1" -v wanted="${2:-1}" '
        index($0, marker) { found++; next }
        found == wanted && !inside && /^ *```/ {
            inside = 1; match($0, /^ */); indent = RLENGTH; next
        }
        inside && /^ *```/ { exit }
        inside { print substr($0, indent + 1) }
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
export PATH="$bindir:$PATH"
for name in "$tool" check wav p6t; do
    commands=$(block "<!-- workflow:$name -->")
    if [ -z "$commands" ]; then
        echo "README has no workflow block named $name" >&2
        exit 1
    fi
    [ "$name" = "$tool" ] || commands=${commands//sum-pasmo/$tape}
    printf '%s\n' "$commands"
    bash -euo pipefail -c "$commands" >> "$work/log.txt"
done

# Header, tape name, line 10 with &H8412, and the jump at the entry.
expected='d3d3d3d3d3d3d3d3d3d3 53554d000000 0d840a00a5 2648383431320000 00'
got="$(od -An -tx1 -N30 "$tape.cas" | tr -d ' \n')"
if [ "$got" != "$(printf '%s' "$expected" | tr -d ' ')" ]; then
    echo "unexpected header: $got" >&2
    exit 1
fi
if [ "$(od -An -tx1 -j33 -N1 "$tape.cas" | tr -d ' ')" != c3 ]; then
    echo "no jump at the entry" >&2
    exit 1
fi
test -s "$tape.wav" && test -s "$tape.p6t"

# Each shown output: the lines after "$ command" are what it prints, up to a
# line "..." that leaves out the rest.
if [ "$tool" = pasmo ]; then
    count=$(grep -c '<!-- shown -->' "$readme")
    [ "$count" -gt 0 ] || { echo "README shows no output" >&2; exit 1; }
    for ((i = 1; i <= count; i++)); do
        shown=$(block '<!-- shown -->' "$i")
        command=$(printf '%s\n' "$shown" | sed -n '1s/^\$ //p')
        [ -n "$command" ] || { echo "shown output $i does not start with \$ COMMAND" >&2; exit 1; }
        want=$(printf '%s\n' "$shown" | sed '1d')
        real=$(bash -c "$command" 2>&1 || true)
        if [ "$(printf '%s\n' "$want" | tail -n 1 | tr -d ' ')" = "..." ]; then
            want=$(printf '%s\n' "$want" | sed '$d')
            real=$(printf '%s\n' "$real" | head -n "$(printf '%s\n' "$want" | wc -l)")
        fi
        if [ "$want" != "$real" ]; then
            printf 'the README shows for "%s":\n%s\nbut it prints:\n%s\n' "$command" "$want" "$real" >&2
            exit 1
        fi
    done
fi

# The C program's result address in the README is the one the linker chose.
if [ "$tool" = sdcc ]; then
    documented=$(grep '^ *| 2 | `-2`' "$readme" | awk -F'|' '{ gsub(/ /, "", $7); print $7 }')
    linked=0x$(awk '$2 == "_result" { print substr($1, length($1) - 3); exit }' csum.map)
    if [ "$documented" != "$linked" ]; then
        echo "README gives $documented for csum.c's result, csum.map $linked" >&2
        exit 1
    fi
fi

# The symbol files the walk-through leaves name the result for p6run:
# before MAME is looked for, a name it cannot find is refused; with MAME
# and the ROMs the check runs.
symbols=""
[ "$tool" = sdcc ] && symbols="csum.map:_result csum.noi:_result"
[ "$tool" = pasmo ] && symbols="sum-pasmo.sym:result"
roms=${P6RUN_ROMPATH:-$source/../shared/roms}
mame=$(command -v mame || echo /usr/games/mame)
for pair in $symbols; do
    file=${pair%%:*} name=${pair#*:}
    said=$(p6run --mame no-mame --symbols "$file" --expect "$name=BA13" "$tape.cas" 2>&1 || true)
    case $said in
    *"no-mame is not a program"*) ;;
    *) printf 'p6run did not take %s from %s:\n%s\n' "$name" "$file" "$said" >&2; exit 1 ;;
    esac
    if [ -x "$mame" ] && [ -d "$roms/pc6001" ]; then
        ran=$(p6run --rompath "$roms" --mame "$mame" --symbols "$file" --expect "$name=BA13" "$tape.cas" 2>&1) || {
            printf 'p6run --symbols %s failed:\n%s\n' "$file" "$ran" >&2
            exit 1
        }
    fi
done

# The self-reporting example of this tool, built as the README says; with
# MAME and the ROMs it runs and reports that it passed.
if [ "$tool" = sdcc ] || [ "$tool" = pasmo ]; then
    commands=$(block "<!-- workflow:selftest-$tool -->")
    [ -n "$commands" ] || { echo "README has no workflow block named selftest-$tool" >&2; exit 1; }
    if [ -x "$mame" ] && [ -d "$roms/pc6001" ]; then
        commands=${commands//ROMS/$roms}
    else
        commands=$(printf '%s\n' "$commands" | grep -v '^p6run ')
    fi
    printf '%s\n' "$commands"
    out=$(bash -euo pipefail -c "$commands" 2>&1) || {
        printf 'the self-reporting example failed:\n%s\n' "$out" >&2
        exit 1
    }
    if [ -x "$mame" ] && [ -d "$roms/pc6001" ]; then
        case $out in
        *"status 0: the program reported that it passed"*"sum ok"*) ;;
        *) printf 'the self-reporting example did not pass:\n%s\n' "$out" >&2; exit 1 ;;
        esac
    fi
fi

changed=$(git status --porcelain)
if [ -n "$changed" ]; then
    printf 'the walk-through left the project changed:\n%s\n' "$changed" >&2
    exit 1
fi
echo "README blocks $tool, check, wav, p6t: $(wc -c < "$tape.cas") bytes, project unchanged"
