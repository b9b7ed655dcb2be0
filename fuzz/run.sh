#!/bin/sh
# run.sh BUILD_DIR SECONDS: runs every fuzz_* program of BUILD_DIR for
# SECONDS seconds, two at a time, each on a copy of its seed corpus in a
# temporary directory (new entries and findings stay there). Fails when any
# target reports a finding; the finding's directory is kept and named.
set -e
build=$1
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vrsq-fuzz.XXXXXX")

run_one() {
  target=$1
  name=${target#fuzz_}
  dir=$work/$name
  mkdir -p "$dir/corpus"
  cp "$here/corpus/$name"/* "$dir/corpus/" 2>/dev/null || true
  if (cd "$dir" && "$build/$target" -max_total_time="$seconds" -max_len=65536 -timeout=30 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus" \
        >"$dir/log" 2>&1); then
    echo "$name: ok, $(grep -E '^#[0-9]+.*DONE' "$dir/log" | tail -n 1)"
  else
    echo "$name: FINDING, see $dir/log"
    tail -n 30 "$dir/log"
    return 1
  fi
}

build=$(cd "$build" && pwd)
status=0
set -- $(cd "$build" && ls fuzz_* | grep -v '\.' )
while [ $# -gt 0 ]; do
  run_one "$1" & first=$!
  second=
  if [ $# -gt 1 ]; then
    run_one "$2" & second=$!
  fi
  wait $first || status=1
  [ -n "$second" ] && { wait $second || status=1; }
  shift; [ $# -gt 0 ] && shift
done
if [ $status -eq 0 ]; then
  rm -rf "$work"
else
  echo "findings kept in $work"
fi
exit $status
