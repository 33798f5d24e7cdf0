#!/usr/bin/env bash
# Builds the page with web/build.sh, then drives it in headless Chromium.
#   run.sh SOURCE_DIR PROGRAMS_DIR DEGRADETOOL WORK_DIR
set -euo pipefail
source=$1 programs=$2 degradetool=$3 work=$4
mkdir -p "$work"
"$source/web/build.sh" "$work/page" > /dev/null
exec node "$source/tests/web/page_test.js" "$work/page" "$programs" "$source/examples" "$degradetool" "$work"
