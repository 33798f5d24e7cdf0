#!/usr/bin/env bash
# Builds an example with a real Z80 tool for one mode, converts it with
# p6tape, and compares the whole cassette image with one put together from
# srec_cat's own reading of the same HEX file. p6check must then find that
# the image loads and starts; its WAV audio at every rate and width must
# decode back to the same bytes, and its P6T must replay them and start in
# the image's mode.
#
# usage: toolchain.sh P6TAPE P6CHECK EXAMPLES WORKDIR TOOL MODE P6WAV P6AUTO WAVDECODE
#   TOOL: pasmo, sdas, sdcc, or srec_cat / objcopy (sdas output rewritten)
set -euo pipefail

p6tape=$1 p6check=$2 examples=$3 work=$4 tool=$5 mode=$6 p6wav=$7 p6auto=$8 wavdecode=$9
case $mode in
1) start=0xC41B page=C4 ;;
2) start=0x841B page=84 ;;
5) start=0x801B page=80 ;;
*) echo "unknown mode $mode" >&2; exit 2 ;;
esac

rm -rf "$work"
mkdir -p "$work"
cd "$work"

# One past the highest address any record of a HEX file reaches, as srec_info
# reads it.
end_of() {
    local last
    last=$(srec_info "$1" -intel 2> /dev/null | grep -o '[0-9A-F]\{4,\} - [0-9A-F]\{4,\}' |
        awk '{print $3}' | sort | tail -n 1)
    echo $((0x$last + 1))
}

sdas_build() {
    printf 'START = %s\n' "$start" > start.s
    sdasz80 -o sum.rel start.s "$examples/sum.s"
    sdldz80 -i sum.ihx sum.rel > /dev/null
}

case $tool in
pasmo)
    pasmo --hex --equ START="$start" "$examples/sum.asm" in.hex ;;
sdas)
    sdas_build
    mv sum.ihx in.hex ;;
sdcc)
    sdasz80 -o crt0.rel "$examples/crt0.s"
    sdcc -mz80 --no-std-crt0 --code-loc "$start" --data-loc 0 -o csum.ihx crt0.rel "$examples/csum.c"
    mv csum.ihx in.hex ;;
srec_cat)
    sdas_build
    srec_cat sum.ihx -intel -o in.hex -intel 2> /dev/null ;;
objcopy)
    sdas_build
    srec_cat sum.ihx -intel -crop 0x100 "$(end_of sum.ihx)" -offset -0x100 -o part.bin -binary 2> /dev/null
    objcopy -I binary -O ihex --change-addresses=0x100 part.bin in.hex ;;
*)
    echo "unknown tool $tool" >&2; exit 2 ;;
esac

# The independent reading: the whole image, and one past the highest address
# any record reached.
srec_cat in.hex -intel -fill 0x00 0x0000 0x10000 -o mem.bin -binary 2> /dev/null
top=$(end_of in.hex)
if [ "$(od -An -tx1 -j $((0x103)) -N1 mem.bin | tr -d ' ')" != c3 ]; then
    echo "the example has no jump at 0x0103" >&2
    exit 1
fi

# The C start-up must bring the initialised global's value along and copy it
# into place: the initializer byte (top = 100) and the copy loop, "ld de,
# #s__INITIALIZED; ld hl, #s__INITIALIZER; ldir", all lie on the tape.
if [ "$tool" = sdcc ]; then
    symbol() { printf '%d' "0x$(awk -v name="$1" '$2 == name { print $1; exit }' csum.map)"; }
    from=$(symbol s__INITIALIZER) length=$(symbol l__INITIALIZER) to=$(symbol s__INITIALIZED)
    [ "$length" -eq 1 ] || { echo "expected one initializer byte, found $length" >&2; exit 1; }
    [ "$((from + length))" -le "$top" ] || { echo "the initializer is not on the tape" >&2; exit 1; }
    [ "$(od -An -tx1 -j "$from" -N1 mem.bin | tr -d ' ')" = 64 ] ||
        { echo "the initializer does not hold 100" >&2; exit 1; }
    loop=$(printf '11%02x%02x21%02x%02xedb0' $((to & 255)) $((to >> 8)) $((from & 255)) $((from >> 8)))
    code=$(od -An -tx1 -v -j "$start" -N $((top - start)) mem.bin | tr -d ' \n')
    [[ $code == *"$loop"* ]] || { echo "the copy loop $loop is not on the tape" >&2; exit 1; }
fi

# Bytes COUNT from offset FROM of the image.
slice() { dd if=mem.bin bs=1 skip="$1" count="$2" 2> /dev/null; }

name=$(printf '%s' "$tool" | tr a-z A-Z | cut -c1-6)
{
    printf '\323\323\323\323\323\323\323\323\323\323'
    printf '%s' "$name"
    head -c $((6 - ${#name})) /dev/zero
    printf '\015\204\012\000\245&H%s12\000\000\000' "$page"
    slice $((0x100)) 9
    printf '\311\000\000'
    if [ "$top" -gt $((start)) ]; then
        slice $((start)) $((top - start))
    fi
    head -c 12 /dev/zero
} > expected.cas

"$p6tape" -"$mode" -n "$name" -o got.cas in.hex > stdout.txt 2> stderr.txt
cmp expected.cas got.cas
# A program built for its mode converts without a single warning, but for
# the note that srec_cat's and objcopy's address records change nothing.
harmless='^p6tape: warning: line [0-9]*: a record of type 0[2-5] ([a-z ]*) is loaded as [0-9] data bytes at 0x0000, since p6tape reads every record as data; that changes nothing on the tape$'
if grep -v "$harmless" stderr.txt | grep -q .; then
    cat stderr.txt >&2
    exit 1
fi
case $tool in
srec_cat | objcopy) grep -q "$harmless" stderr.txt || { echo "no note of the address record" >&2; exit 1; } ;;
esac
"$p6check" got.cas

# The audio, in the phase p6wav writes by default, at every rate and width.
for rate in 11025 22050 44100 48000; do
    for bits in 8 16; do
        "$p6wav" -r "$rate" -b "$bits" got.cas -o got.wav > /dev/null
        "$wavdecode" got.wav heard.cas
        cmp got.cas heard.cas
    done
done

# The P6T: the tape bytes, then a footer for the image's mode that p6check
# accepts, and audio made from it that decodes to the same tape.
size=$(wc -c < got.cas)
"$p6auto" -o got.p6t got.cas > /dev/null
head -c "$size" got.p6t | cmp - got.cas
"$p6check" got.p6t > p6t.txt
grep -q "^  P6T: mode $mode, 1 page, auto-start on" p6t.txt
"$p6wav" got.p6t -o p6t.wav > /dev/null
"$wavdecode" p6t.wav heard.cas
cmp got.cas heard.cas
echo "$tool mode $mode: $size bytes match, as audio and as P6T"
