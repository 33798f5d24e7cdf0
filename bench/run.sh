#!/usr/bin/env bash
# Measures p6tape beside srec_cat, wc -l and cat on two inputs and prints the
# ratios of their mean wall-clock times and p6tape's peak memory:
#   (a) full.hex: the whole 64 KiB image in 16-byte records (about 180 KB);
#   (b) stream.hex: (a) repeated to 64 MiB, every round overwriting the last.
# Then p6wav writing the audio of a 30000-byte program (about five minutes,
# 27 MB) and p6check decoding it, each beside cat copying that WAV file;
# (f) p6check on that file and on the audio of a program too long for
# memory, each beside cat reading the file.
# Then (e) p6rec recovering a worn recording of a 32 KiB tape (about five
# minutes) beside the machine's decoder, which p6check runs first, hearing
# the same file.
# Then, where MAME and the ROMs are at hand (P6RUN_ROMPATH, else
# ../shared/roms), p6run loading, running and checking the example beside a
# bare MAME booting the same machine for 4 emulated seconds, and p6run
# loading a 16 KiB tape, each with CLOAD given the tape at once and at its pace.
# Needs hyperfine and GNU time (Debian: apt-get install hyperfine time).
# With P6TAPE_BASELINE naming another build's p6tape (an earlier release's),
# (a) and (b) time that one too, side by side, and print the ratio.
#
# usage: bench/run.sh [path/to/p6tape]     (default: build/p6tape; p6wav and
#                                           p6check are taken from beside it)
set -euo pipefail

p6tape=$(realpath "${1:-build/p6tape}")
p6wav=$(dirname "$p6tape")/p6wav
p6check=$(dirname "$p6tape")/p6check
p6run=$(dirname "$p6tape")/p6run
p6rec=$(dirname "$p6tape")/p6rec
degradetool=$(dirname "$p6tape")/tests/degradetool
roms=${P6RUN_ROMPATH:-$(cd "$(dirname "$0")/../../shared/roms" 2> /dev/null && pwd || true)}
for tool in hyperfine /usr/bin/time srec_cat python3; do
  command -v "$tool" > /dev/null || { echo "bench: $tool is needed" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 4096 records of 16 bytes covering 0x0000-0xFFFF, with correct checksums.
for ((address = 0; address < 0x10000; address += 16)); do
  sum=$((16 + (address >> 8) + (address & 255)))
  printf -v line ':10%04X00' "$address"
  for ((i = 0; i < 16; i++)); do
    byte=$(((address * 7 + i * 13) & 255))
    sum=$((sum + byte))
    printf -v pair '%02X' "$byte"
    line+=$pair
  done
  printf '%s%02X\n' "$line" $(((-sum) & 255))
done > records.txt
{ cat records.txt; echo ':00000001FF'; } > full.hex
rounds=$(((64 * 1024 * 1024 + $(wc -c < records.txt) - 1) / $(wc -c < records.txt)))
{ for ((r = 0; r < rounds; r++)); do cat records.txt; done; echo ':00000001FF'; } > stream.hex

# Mean seconds of one command over repeated runs, standard output discarded.
mean() {
  local warmup=3
  [ "$1" -eq 1 ] && warmup=0
  hyperfine -N -i --style none --warmup "$warmup" --runs "$1" --export-csv t.csv "$2" > /dev/null 2>&1
  awk -F, 'NR == 2 { print $2 }' t.csv
}

peak() { /usr/bin/time -f %M "$@" 2>&1 > /dev/null | tail -n 1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

for input in full.hex stream.hex; do
  runs=30
  [ "$input" = stream.hex ] && runs=10
  p6=$(mean "$runs" "$p6tape -o out.cas $input")
  catting=$(mean "$runs" "cat $input")
  lines=$(mean "$runs" "wc -l $input")
  # srec_cat warns once for every byte a later record overwrites, which makes
  # it very slow on (b); it is timed once there.
  srec_runs=$runs
  [ "$input" = stream.hex ] && srec_runs=1
  srec=$(mean "$srec_runs" "srec_cat $input -intel -o out.bin -binary")
  printf '%-10s %9s bytes  p6tape %.4f s  peak %s KB\n' "$input" "$(wc -c < "$input")" "$p6" \
    "$(peak "$p6tape" -o out.cas "$input")"
  printf '           p6tape / cat = %s   p6tape / wc -l = %s   srec_cat / p6tape = %s\n' \
    "$(ratio "$p6" "$catting")" "$(ratio "$p6" "$lines")" "$(ratio "$srec" "$p6")"
  if [ -n "${P6TAPE_BASELINE:-}" ]; then
    # In rounds that take turns, so that the machine's moods fall on both
    # alike: the difference is a few per cent of a run that is mostly the
    # program's start. The ratio is the median of the rounds' ratios of
    # median times.
    for ((round = 0; round < 15; round++)); do
      hyperfine -N --style none --warmup 5 --runs "$runs" --export-json t.json \
        "$p6tape -o out.cas $input" "$P6TAPE_BASELINE -o base.cas $input" > /dev/null 2>&1
      python3 -c 'import json, statistics, sys
a, b = (statistics.median(r["times"]) for r in json.load(open(sys.argv[1]))["results"])
print(a, b, a / b)' t.json
    done > rounds.txt
    sort -g -k3 rounds.txt | awk '{ now[NR] = $1; before[NR] = $2; r[NR] = $3 }
      END { m = int((NR + 1) / 2); printf "           p6tape %.4f s / baseline %.4f s = %.2f (median of %d rounds)\n", now[m], before[m], r[m], NR }'
  fi
done

# A HEX file of a program of $1 bytes from 0x841B, none of them zero, with
# the jump to it at 0x0103.
program_hex() {
  echo ':09010000000000C31B8400000094'
  for ((address = 0x841B; address < 0x841B + $1; address += 16)); do
    sum=$((16 + (address >> 8) + (address & 255)))
    printf -v line ':10%04X00' "$address"
    for ((i = 0; i < 16; i++)); do
      byte=$((((address * 7 + i * 13) & 255) | 1))
      sum=$((sum + byte))
      printf -v pair '%02X' "$byte"
      line+=$pair
    done
    printf '%s%02X\n' "$line" $(((-sum) & 255))
  done
  echo ':00000001FF'
}

# (c) The audio of a program of 30000 bytes.
program_hex 30000 > program.hex
"$p6tape" -o program.cas program.hex > /dev/null
"$p6wav" program.cas -o program.wav > /dev/null

# Each run writes a new file, as a user's would; cat may copy in the kernel.
writing() {
  hyperfine --style none --warmup 3 --runs 20 --prepare 'rm -f out.wav copy.wav' \
    --export-csv t.csv "$1" > /dev/null 2>&1
  awk -F, 'NR == 2 { print $2 }' t.csv
}
wav=$(writing "$p6wav program.cas -o out.wav")
copying=$(writing "cat program.wav > copy.wav")
decoding=$(mean 20 "$p6check program.wav")
printf '%-10s %9s bytes  p6wav %.4f s  peak %s KB   p6check %.4f s  peak %s KB\n' program.wav \
  "$(wc -c < program.wav)" "$wav" "$(peak "$p6wav" program.cas -o out.wav)" "$decoding" \
  "$(peak "$p6check" program.wav)"
printf '           p6wav / cat = %s   p6check / cat = %s\n' "$(ratio "$wav" "$copying")" \
  "$(ratio "$decoding" "$copying")"

# (f) p6check on a good tape and on one too long for memory, each beside cat
# reading the same WAV file to /dev/null (goal: 20 times at most). A tape
# whose recording is sound costs no rescue decoding, whatever is wrong
# with the tape itself.
program_hex 31500 > toolong.hex
"$p6tape" -o toolong.cas toolong.hex > /dev/null 2>&1
"$p6wav" toolong.cas -o toolong.wav > /dev/null
for input in program.wav toolong.wav; do
  checking=$(mean 20 "$p6check $input")
  reading=$(mean 20 "cat $input")
  printf '%-11s %9s bytes  p6check %.4f s   cat > /dev/null %.4f s   p6check / cat = %s (goal <= 20)\n' \
    "$input" "$(wc -c < "$input")" "$checking" "$reading" "$(ratio "$checking" "$reading")"
done

# (e) A worn recording of a tape of 32 KiB in two files, made by the tests'
# generator (4 % slow, wow and flutter, 300-2500 Hz, noise, hum, dropouts).
if [ -x "$degradetool" ]; then
  "$degradetool" --tape 24000 280 tape32.cas
  "$p6wav" tape32.cas -o clean32.wav > /dev/null
  "$degradetool" clean32.wav "worn tape" 1 worn32.wav
  # The machine's decoder alone, as p6check hears a recording before it
  # rescues one it cannot read: the tests' wavdecode.
  wavdecode=$(dirname "$p6tape")/tests/wavdecode
  # Both exit 1 here: the machine cannot read it, and p6rec doubts a few bytes.
  failing() {
    hyperfine -N -i --style none --warmup 2 --runs 10 --export-csv t.csv "$1" > /dev/null 2>&1
    awk -F, 'NR == 2 { print $2 }' t.csv
  }
  checking=$(failing "$wavdecode worn32.wav heard32.cas")
  rescuing=$(failing "$p6rec -o worn32.cas worn32.wav")
  "$p6rec" -o worn32.cas worn32.wav > worn32.txt || true
  exact=no
  cmp -s worn32.cas tape32.cas && exact=yes
  printf '%-10s %9s bytes  machine decoder %.3f s  peak %s KB   p6rec %.3f s  peak %s KB\n' worn32.wav \
    "$(wc -c < worn32.wav)" "$checking" "$(peak "$wavdecode" worn32.wav heard32.cas)" "$rescuing" \
    "$(peak "$p6rec" -o worn32.cas worn32.wav)"
  printf '           p6rec / machine decoder = %s (goal <= 4)   the tape byte for byte: %s; %s\n' \
    "$(ratio "$rescuing" "$checking")" "$exact" "$(tail -n 1 worn32.txt)"
else
  echo "(e) skipped: build the tests, for tests/degradetool"
fi

# (d) p6run in MAME.
mame=$(command -v mame || echo /usr/games/mame)
if [ ! -x "$mame" ] || [ -z "$roms" ] || [ ! -d "$roms/pc6001" ]; then
  echo "(d) skipped: no MAME or no ROMs (set P6RUN_ROMPATH)"
  exit 0
fi
{
  echo ':09010000000000C31B8400000094'
  echo ':11841B0021000016000664581910FC222A84C9010197'
  echo ':00000001FF'
} > sum.hex
"$p6tape" -n SUM -o sum.cas sum.hex > /dev/null
# 16 KiB of code.
program_hex 16384 > long.hex
"$p6tape" -o long.cas long.hex > /dev/null
booting=$(mean 10 "$mame pc6001 -rompath $roms -noreadconfig -video none -sound none -nothrottle \
  -skip_gameinfo -seconds_to_run 4 -cfg_directory $work/cfg -nvram_directory $work/nvram")
# Each tape checked with CLOAD given the tape at once (the default) and at
# the tape's own pace, side by side. The goal: 16 KiB within 1.5 s and
# within 1.5 times the small tape.
small=$(mean 10 "$p6run --rompath $roms --expect 842A=BA13 sum.cas")
small_paced=$(mean 10 "$p6run --rompath $roms --real-tape --expect 842A=BA13 sum.cas")
large=$(mean 10 "$p6run --rompath $roms --seconds 0.1 long.cas")
large_paced=$(mean 3 "$p6run --rompath $roms --real-tape --seconds 0.1 long.cas")
printf '%-10s %9s bytes  p6run %.3f s (at its pace %.3f s)   bare MAME for 4 s %.3f s   p6run / MAME = %s\n' \
  sum.cas "$(wc -c < sum.cas)" "$small" "$small_paced" "$booting" "$(ratio "$small" "$booting")"
printf '%-10s %9s bytes  p6run %.3f s (at its pace %.3f s)   / the small tape = %s (goal <= 1.5, and <= 1.5 s)\n' \
  long.cas "$(wc -c < long.cas)" "$large" "$large_paced" "$(ratio "$large" "$small")"
