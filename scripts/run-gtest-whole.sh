#!/bin/sh
# run-gtest-whole.sh BUILD_DIR: runs each GoogleTest program of the build
# once with all its tests in one process, in a shuffled order, so that a
# test that leans on the state another test left (or on being alone in its
# process) fails. ctest runs every test in a process of its own and cannot
# see that.
#
# The programs are those of BUILD_DIR/gtest-programs.txt (written by CMake:
# the emulator that runs a program, empty on the host, a tab, the program).
# Each runs in a fresh working directory BUILD_DIR/whole-runs/<program>,
# since the libraries write their log and trace files into the current
# directory; its output stays there in output.txt. Two run at a time
# (WHOLE_JOBS), each stopped after WHOLE_TIMEOUT seconds (default 300).
# One line per program; for a failed one its failures and the seed that
# reproduces the order (--gtest_random_seed=N). Exit status 1 when any failed.
set -u

if [ "${1:-}" = --one ]; then
    # One line of the list, run by the loop below.
    runs=$2
    line=$3
    emulator=$(printf '%s' "$line" | cut -f1)
    program=$(printf '%s' "$line" | cut -f2)
    name=$(basename "$program" .exe)
    dir=$runs/$name
    rm -rf "$dir" && mkdir -p "$dir" || exit 1
    # shellcheck disable=SC2086 # the emulator is a command line of its own
    (cd "$dir" && timeout -k 10 "${WHOLE_TIMEOUT:-300}" $emulator "$program" --gtest_shuffle \
        >output.txt 2>&1)
    rc=$?
    seed=$(sed -n 's/^Note: Randomizing tests. orders with a seed of \([0-9]*\).*/\1/p' \
        "$dir/output.txt" | head -n 1)
    if [ "$rc" -eq 0 ]; then
        echo "whole run: $name passed (shuffled${seed:+, seed $seed})"
        exit 0
    fi
    reason="exit status $rc"
    [ "$rc" -eq 124 ] && reason="stopped after ${WHOLE_TIMEOUT:-300} s"
    # One write, so that the reports of two runs do not interleave.
    report=$(
        echo "whole run: $name FAILED ($reason; shuffled${seed:+, seed $seed}; output in $dir/output.txt)"
        grep -E '^\[  FAILED  \] [A-Za-z_].*\(' "$dir/output.txt" | sed 's/^/    /'
        tail -n 5 "$dir/output.txt" | sed 's/^/    | /'
    )
    printf '%s\n' "$report"
    exit 1
fi

build=${1:?usage: run-gtest-whole.sh BUILD_DIR}
list=$build/gtest-programs.txt
if [ ! -f "$list" ]; then
    echo "run-gtest-whole.sh: $list is missing (configure the build first)" >&2
    exit 2
fi
runs=$(cd "$build" && pwd)/whole-runs
mkdir -p "$runs" || exit 2
# xargs runs each line as one argument; it exits non-zero if any run failed.
tr '\n' '\0' <"$list" | xargs -0 -n 1 -P "${WHOLE_JOBS:-2}" sh "$0" --one "$runs"
