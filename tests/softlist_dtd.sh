#!/usr/bin/env bash
# The software list entries p6check writes, for a tape and for a cartridge,
# are valid against the DTD that MAME itself gives its lists, as MAME's own
# list is. Arguments: p6tape, p6check, p6rom, mame, the examples folder,
# MAME's list of cartridges to hold to the same DTD, a scratch folder.
set -euo pipefail
p6tape=$1 p6check=$2 p6rom=$3 mame=$4 examples=$5 control=$6 work=$7
rm -rf "$work"
mkdir -p "$work/none"
cd "$work"

# MAME prints the DTD of its lists with -listsoftware.
"$mame" -listsoftware pc6001 > all.xml
# It declares notes twice (for a list and for an entry), which a validator
# refuses: the first is kept.
awk '/^<!DOCTYPE softwarelists \[/ { inside = 1; next } inside && /^\]>/ { exit }
     inside && /<!ELEMENT notes / { if (notes++) next } inside { print }' all.xml > dtd.txt
grep -q '<!ELEMENT software ' dtd.txt || { echo "no DTD in MAME's -listsoftware" >&2; exit 1; }

"$p6tape" -n SUM -o sum.cas "$examples/sum.hex" > /dev/null
"$p6rom" -o sum.rom sum.cas > /dev/null
"$p6check" --hashpath none --softlist cass.xml sum.cas > /dev/null
"$p6check" --hashpath none --softlist cart.xml sum.rom > /dev/null

document() { # list name, entries file
  printf '<?xml version="1.0"?>\n<!DOCTYPE softwarelist [\n'
  cat dtd.txt
  printf ']>\n<softwarelist name="%s" description="made by p6check">\n' "$1"
  cat "$2"
  printf '</softwarelist>\n'
}
document pc6001_cass cass.xml > cass-list.xml
document pc6001_cart cart.xml > cart-list.xml
xmllint --noout --valid cass-list.xml
xmllint --noout --valid cart-list.xml
grep -q '<info name="usage" value="Mode 2, Page 1 (or 2, 3, 4)"/>' cass.xml

# The control: MAME's own list, with the same DTD in place of its SYSTEM one.
{
  printf '<?xml version="1.0"?>\n<!DOCTYPE softwarelist [\n'
  cat dtd.txt
  printf ']>\n'
  sed -e '/^<?xml/d' -e '/^<!DOCTYPE/d' "$control"
} > control.xml
xmllint --noout --valid control.xml
echo "entries valid against MAME's DTD, as its own list is"
