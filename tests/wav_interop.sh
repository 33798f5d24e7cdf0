#!/usr/bin/env bash
# p6wav's output as audio tools see it, and audio tools' output as p6check
# decodes it. sox --i and Python's wave module must read the rate, sample
# width and length p6wav wrote; copies that sox converts (24 bit, float,
# stereo, 48 kHz, right channel only) must decode to the same tape.
#
# usage: wav_interop.sh P6TAPE P6WAV P6CHECK EXAMPLES WORKDIR
set -euo pipefail

p6tape=$1 p6wav=$2 p6check=$3 examples=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
cd "$work"

"$p6tape" -n SUM -o sum.cas "$examples/sum.hex" > /dev/null
size=$(wc -c < sum.cas)
# The report on the tape itself, from the tape name on.
"$p6check" sum.cas | sed -n '/tape name/,$p' > expected.txt

for rate in 11025 22050 44100 48000; do
    for bits in 8 16; do
        "$p6wav" -r "$rate" -b "$bits" sum.cas -o "sum-$rate-$bits.wav" > /dev/null
        f=sum-$rate-$bits.wav
        data=$(od -An -tu4 -j40 -N4 "$f" | tr -d ' ')
        frames=$((data / (bits / 8)))
        [ "$(sox --i -r "$f")" = "$rate" ] || { echo "sox reads another rate in $f" >&2; exit 1; }
        [ "$(sox --i -b "$f")" = "$bits" ] || { echo "sox reads another width in $f" >&2; exit 1; }
        [ "$(sox --i -s "$f")" = "$frames" ] || { echo "sox reads another length in $f" >&2; exit 1; }
        python3 - "$f" "$rate" "$((bits / 8))" "$frames" <<'PY'
import sys, wave
path, rate, width, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
with wave.open(path, "rb") as w:
    got = (w.getframerate(), w.getsampwidth(), w.getnframes(), w.getnchannels())
    if got != (rate, width, frames, 1):
        sys.exit(f"python's wave reads {got} in {path}")
    if len(w.readframes(frames)) != frames * width:
        sys.exit(f"python's wave reads short data in {path}")
PY
    done
done

# Copies as recorders and editors write them.
sox sum-44100-16.wav -b 24 sum-24bit.wav
sox sum-44100-16.wav -e floating-point -b 32 sum-float.wav
sox sum-44100-16.wav -c 2 sum-stereo.wav
sox sum-44100-16.wav -r 48000 sum-48k.wav
sox sum-44100-16.wav sum-right.wav remix 0 1
sox sum-44100-16.wav -e floating-point -b 64 sum-double.wav
for f in sum-24bit.wav sum-float.wav sum-stereo.wav sum-48k.wav sum-right.wav sum-double.wav; do
    "$p6check" "$f" > report.txt || { cat report.txt >&2; exit 1; }
    grep -q "^  decoded: $size bytes, in the phase p6wav writes" report.txt ||
        { echo "$f does not decode to $size bytes:" >&2; cat report.txt >&2; exit 1; }
    sed -n '/tape name/,$p' report.txt | cmp - expected.txt ||
        { echo "$f decodes to another tape" >&2; exit 1; }
done
grep -q 'right channel' <("$p6check" sum-right.wav)
# sox writes 24-bit audio with the extensible header.
grep -q '24-bit PCM (extensible)' <("$p6check" sum-24bit.wav)
echo "p6wav output read by sox and python; $(ls *.wav | wc -l) WAV files decode to $size bytes"
