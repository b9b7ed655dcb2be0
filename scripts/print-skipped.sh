#!/bin/sh
# print-skipped.sh BUILD_DIR: after a ctest run, names each GoogleTest test
# that skipped itself and the reason it gave.
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
  /^\[ RUN      \] / { name = $4 }
  /: Skipped$/ { reason = 1; text = ""; next }
  reason && /^\[  SKIPPED \] / { print "skipped: " name ": " text; reason = 0; next }
  reason { text = text (text == "" ? "" : " ") $0 }
' "$log"
