#!/bin/bash
# The broker backend's fault test (make test-chaos). Usage:
#   run_chaos.sh PROGRAMS_DIR
# PROGRAMS_DIR holds chaos_putter, chaos_getter, chaos_check and
# chaos_stream (the build's tests/chaos). Needs root: it makes network
# namespaces, tap devices and nftables tables, all its own.
#
# Two cases, each judged by chaos_check:
#   delay    one node; the clients' link 375 ms slower each way; one put,
#            one get with a 1 s wait, then the link healed and the queue
#            drained: the message must come exactly once.
#   cluster  three nodes, the stream with 3 replicas; three putters and
#            three getters (one pair per client host, each pair on its own
#            node) for CHAOS_SECONDS while the stream leader is in turn
#            killed (SIGKILL, restarted 4 s later), paused (SIGSTOP for 5 s),
#            cut off from the other nodes (6 s), cut off from the clients
#            (6 s) and slowed (300 ms each way for 8 s); then everything is
#            healed and the queue drained for at least three holds.
# A run fails on any acknowledged message lost, any second delivery without
# its redelivery mark, any delivery of a message never put (a put that
# failed with a reason saying "not stored" included) or changed on its way.
# Losses and doubles the engine itself caused (its own record shows the
# message never stored as acknowledged, or stored twice, and a server logged
# a store fault) are reported as such and fail only with CHAOS_STRICT=1.
#
# Settings (environment):
#   CHAOS_SECONDS  seconds of faults in the cluster case (default 60)
#   CHAOS_CASE     all (default), delay or cluster
#   CHAOS_RATE     puts per second of each putter (default 100)
#   CHAOS_HOLD     DQMX_NATS_HOLD_SECONDS for every client (default 5)
#   CHAOS_STRICT   1: engine-caused losses and doubles fail the run too
#   CHAOS_KEEP     1: keep the run's directory (servers' logs, histories)
#                  even when the run passes; a failed run's is always kept,
#                  until the next run starts
# Everything a run writes is in a directory under ${TMPDIR:-/tmp}; at its
# start it removes what an earlier run left (its namespaces and their
# processes, its directory), and on every exit, Ctrl-C and SIGTERM included,
# what it made itself.
set -eu

usage() { sed -n '2,38s/^# \{0,1\}//p' "$0"; }
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
  "") usage >&2; exit 2 ;;
esac
BIN=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
CHAOS_SECONDS=${CHAOS_SECONDS:-60}
CHAOS_CASE=${CHAOS_CASE:-all}
CHAOS_RATE=${CHAOS_RATE:-100}
CHAOS_HOLD=${CHAOS_HOLD:-5}
CHAOS_STRICT=${CHAOS_STRICT:-0}
CHAOS_KEEP=${CHAOS_KEEP:-0}
case "$CHAOS_CASE" in all | delay | cluster) ;; *) echo "CHAOS_CASE: all, delay or cluster" >&2; exit 2 ;; esac
for p in chaos_putter chaos_getter chaos_check chaos_stream; do
  [ -x "$BIN/$p" ] || { echo "run_chaos: $BIN/$p is missing (build the tree first)" >&2; exit 2; }
done
if [ "$(id -u)" -ne 0 ]; then
  echo "run_chaos: needs root (network namespaces, tap devices, nftables)" >&2
  exit 2
fi

TMP_ROOT=${TMPDIR:-/tmp}
NET_PREFIX=vrsqchaos
LAST_RUN_FILE=$TMP_ROOT/vrsq-chaos.last
. "$HERE/chaos_net.sh"
. "$HERE/chaos_nodes.sh"

# One run at a time on a machine: the namespaces' names are fixed. The
# running driver's pid is in RUNNING_FILE; the lock guards only reading and
# writing it, so that no process a run starts inherits the lock and a
# crashed run blocks nobody.
RUNNING_FILE=$TMP_ROOT/vrsq-chaos.pid
exec 9>"$TMP_ROOT/vrsq-chaos.lock"
flock -w 10 9 || { echo "run_chaos: cannot take $TMP_ROOT/vrsq-chaos.lock" >&2; exit 1; }
holder=$(cat "$RUNNING_FILE" 2>/dev/null || true)
if [ -n "$holder" ] && grep -qs run_chaos "/proc/$holder/cmdline"; then
  echo "run_chaos: another run is going on (pid $holder)" >&2
  exit 1
fi
echo $$ >"$RUNNING_FILE"
exec 9>&-

now_ms() { t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
say() { printf '[%6.1fs] %s\n' "$(($(now_ms) - T0))e-3" "$*"; }
# Sleeps that a signal interrupts at once.
pause_for() { sleep "$1" & wait $! || true; }

# wait_gone PID SECONDS: false when PID still runs after SECONDS.
wait_gone() {
  local state
  for _ in $(seq $(($2 * 10))); do
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null || true)
    [ -z "$state" ] || [ "$state" = Z ] && return 0
    sleep 0.1
  done
  return 1
}

# wait_child PID SECONDS: its exit status; killed (status 137) when it
# outlives SECONDS.
wait_child() {
  if ! wait_gone "$1" "$2"; then
    echo "run_chaos: process $1 outlived its time; killed" >&2
    kill -KILL "$1" 2>/dev/null || true
  fi
  wait "$1"
}

wait_files() {
  local missing f
  for _ in $(seq $(($1 * 10))); do
    missing=0
    for f in "${@:2}"; do [ -e "$f" ] || missing=1; done
    [ "$missing" = 0 ] && return 0
    sleep 0.1
  done
  echo "run_chaos: not ready within $1 s: ${*:2}" >&2
  return 1
}

RUN=""
cleanup() {
  status=$?
  trap - EXIT INT TERM HUP
  disown -a 2>/dev/null || true
  net_cleanup
  if [ -n "$RUN" ] && [ -d "$RUN" ]; then
    if [ "$status" -eq 0 ] && [ "$CHAOS_KEEP" != 1 ]; then
      rm -rf "$RUN"
      rm -f "$LAST_RUN_FILE"
    else
      echo "run_chaos: the run's logs and histories are in $RUN (removed by the next run)"
    fi
  fi
  rm -f "$RUNNING_FILE"
  exit "$status"
}

# What an earlier run left: its namespaces with their processes, its
# directory (only ever one under $TMP_ROOT named as runs name theirs).
net_cleanup
if [ -f "$LAST_RUN_FILE" ]; then
  last=$(cat "$LAST_RUN_FILE")
  case "$last" in "$TMP_ROOT"/vrsq-chaos.*) rm -rf "$last" ;; esac
  rm -f "$LAST_RUN_FILE"
fi
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
RUN=$(mktemp -d "$TMP_ROOT/vrsq-chaos.XXXXXX")
echo "$RUN" >"$LAST_RUN_FILE"
NET_DIR=$RUN/net
NODES_DIR=$RUN/nodes
T0=$(now_ms)

export DQMX_TRANSPORT=nats DQMX_NATS_STREAM=CHAOS DQMX_NATS_STORAGE=file
export DQMX_NATS_HOLD_SECONDS=$CHAOS_HOLD
MIN_DRAIN=$((3 * CHAOS_HOLD + 2))
MAX_DRAIN=$((MIN_DRAIN + 30))
CLUSTER_URLS="nats://$(node_address n1):4222,nats://$(node_address n2):4222,nats://$(node_address n3):4222"

in_client() { c=$1; shift; ip netns exec "$(net_ns "$c")" "$@"; }

say "network: hosts n1 n2 n3 c1 c2 c3 on $NET_SUBNET.0/24, in namespaces $NET_PREFIX-*"
net_start
for h in n1 n2 n3; do net_add_host "$h" "$(node_address "$h")"; done
for h in c1 c2 c3; do net_add_host "$h" "$(client_address "$h")"; done

FAILED=""

. "$HERE/chaos_delay_case.sh"
. "$HERE/chaos_cluster_case.sh"

if [ "$CHAOS_CASE" != cluster ]; then delay_case || FAILED="$FAILED delay"; fi
if [ "$CHAOS_CASE" != delay ]; then cluster_case || FAILED="$FAILED cluster"; fi

if [ -n "$FAILED" ]; then
  say "test-chaos: FAILED:$FAILED"
  exit 1
fi
say "test-chaos: passed"
