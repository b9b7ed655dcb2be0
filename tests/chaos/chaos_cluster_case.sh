# The cluster case of the fault test, sourced by run_chaos.sh: three nodes,
# the stream with three replicas, three putters and three getters (putter
# and getter i on client host ci, connected to node ni; the client library
# moves them to other nodes by itself) while the faults below hit the
# stream's leader in turn; then everything is healed, the queue drained and
# the history checked.

FAULTS=(kill pause isolate cut slow)
NODE_SECONDS_DOWN=4 # kill: the node comes back after this
PAUSE_SECONDS=5
ISOLATE_SECONDS=6
CUT_SECONDS=6
SLOW_SECONDS=8
SLOW_MS=300
GAP_SECONDS=2       # calm between faults, after the stream is whole again

stream_tool() { in_client c1 "$BIN/chaos_stream" "$@" --servers "$CLUSTER_URLS" --stream CHAOS; }

# "NODE WHY": the stream leader's node, or, when none answers in time, the
# next node in turn.
fault_target() {
  local leader
  leader=$(stream_tool leader --timeout 3 2>/dev/null || true)
  case "$leader" in
    n1 | n2 | n3) echo "$leader leader" ;;
    *) echo "n$(($1 % 3 + 1)) no-leader" ;;
  esac
}

other_nodes() {
  local n
  for n in n1 n2 n3; do [ "$n" != "$1" ] && node_address "$n"; done
}

# fault KIND NODE SECONDS WHY: applies the fault, lets it last, heals it.
fault() {
  local what="$2 (the stream leader)"
  [ "$4" = leader ] || what="$2 (next in turn: no leader answered)"
  case "$1" in
    kill)
      say "fault: kill -9 $what, back after $3 s"
      node_kill "$2"
      pause_for "$3"
      node_start "$2"
      ;;
    pause)
      say "fault: SIGSTOP $what for $3 s"
      node_pause "$2"
      pause_for "$3"
      node_resume "$2"
      ;;
    isolate)
      say "fault: $what cut off from the other nodes for $3 s"
      net_cut "$2" $(other_nodes "$2")
      pause_for "$3"
      net_uncut "$2"
      ;;
    cut)
      say "fault: $what cut off from every client for $3 s"
      net_cut "$2" "$(client_address c1)" "$(client_address c2)" "$(client_address c3)"
      pause_for "$3"
      net_uncut "$2"
      ;;
    slow)
      say "fault: the link of $what $SLOW_MS ms slower each way for $3 s"
      net_delay "$2" "$SLOW_MS" || true
      pause_for "$3"
      net_delay "$2" 0 || true
      ;;
  esac
}

fault_seconds() {
  case "$1" in
    kill) echo "$NODE_SECONDS_DOWN" ;;
    pause) echo "$PAUSE_SECONDS" ;;
    isolate) echo "$ISOLATE_SECONDS" ;;
    cut) echo "$CUT_SECONDS" ;;
    slow) echo "$SLOW_SECONDS" ;;
  esac
}

# Faults in turn until END_MS, each cut short so as to end by then.
run_faults() {
  local end_ms=$1 i=0 kind target why seconds left
  pause_for "$GAP_SECONDS"
  for ((;;)); do
    left=$(((end_ms - $(now_ms)) / 1000))
    [ "$left" -ge 3 ] || break
    kind=${FAULTS[$((i % ${#FAULTS[@]}))]}
    read -r target why <<<"$(fault_target "$i")"
    left=$(((end_ms - $(now_ms)) / 1000))
    [ "$left" -ge 2 ] || break
    seconds=$(fault_seconds "$kind")
    [ "$seconds" -lt "$left" ] || seconds=$((left - 1))
    fault "$kind" "$target" "$seconds" "$why"
    i=$((i + 1))
    left=$(((end_ms - $(now_ms)) / 1000))
    [ "$left" -ge 1 ] || break
    stream_tool ready --replicas 3 --timeout "$((left < 10 ? left : 10))" 2>/dev/null ||
      say "the stream is not whole yet"
    pause_for "$GAP_SECONDS"
  done
}

heal_all() {
  local n h
  for n in n1 n2 n3; do
    node_resume "$n"
    net_uncut "$n"
    node_alive "$n" || node_start "$n"
  done
  for h in n1 n2 n3 c1 c2 c3; do net_delay "$h" 0 || true; done
}

cluster_case() {
  say "== case cluster: three nodes, replicas 3, $CHAOS_SECONDS s of faults"
  NODES_DIR=$RUN/cluster/nodes
  local h=$RUN/cluster/histories i n p g
  mkdir -p "$h"
  for n in n1 n2 n3; do
    node_config "$n" cluster
    node_start "$n"
  done
  export DQMX_NATS_REPLICAS=3
  if ! in_client c1 "$BIN/chaos_stream" jetstream --servers "$CLUSTER_URLS" --timeout 30 ||
    ! in_client c1 "$BIN/chaos_putter" --id 99 --address "$(node_address n1)" --count 0 \
      --out /dev/null --connect-seconds 20 ||
    ! stream_tool ready --replicas 3 --timeout 30; then
    say "cluster: the cluster or the stream did not come up (logs: $NODES_DIR/*/server.log)"
    return 1
  fi
  say "cluster: the stream is whole; ${CHAOS_RATE} puts/s from each putter"
  local getters=() putters=() ready=()
  for i in 1 2 3; do
    ip netns exec "$(net_ns "c$i")" "$BIN/chaos_getter" --id "$i" --address "$(node_address "n$i")" \
      --drain-file "$h/drain" --min-drain "$MIN_DRAIN" --idle 2 --max-drain "$MAX_DRAIN" \
      --servers "$CLUSTER_URLS" --stream CHAOS \
      --seconds $((CHAOS_SECONDS + MAX_DRAIN + 90)) --ready-file "$h/g$i.ready" \
      --out "$h/g$i.history" &
    getters+=($!)
    ip netns exec "$(net_ns "c$i")" "$BIN/chaos_putter" --id "$i" --address "$(node_address "n$i")" \
      --seconds "$CHAOS_SECONDS" --rate "$CHAOS_RATE" --ready-file "$h/p$i.ready" \
      --start-file "$h/start" --out "$h/p$i.history" &
    putters+=($!)
    ready+=("$h/g$i.ready" "$h/p$i.ready")
  done
  wait_files 30 "${ready[@]}" || return 1
  touch "$h/start"
  run_faults $(($(now_ms) + CHAOS_SECONDS * 1000))
  say "cluster: faults over; healing everything"
  heal_all
  for p in "${putters[@]}"; do wait_child "$p" 20 || say "a putter ended with status $?"; done
  stream_tool ready --replicas 3 --timeout 30 || say "cluster: the stream is not whole after healing"
  say "cluster: draining for at least $MIN_DRAIN s"
  touch "$h/drain"
  for g in "${getters[@]}"; do
    wait_child "$g" $((MAX_DRAIN + 20)) || say "a getter ended with status $?"
  done
  local strict=() status=0 logs=()
  [ "$CHAOS_STRICT" = 1 ] && strict=(--strict)
  for n in n1 n2 n3; do logs+=(--log "$NODES_DIR/$n/server.log"); done
  in_client c1 "$BIN/chaos_check" --title "cluster: 3 nodes, replicas 3, $CHAOS_SECONDS s of faults" \
    --history-dir "$h" --servers "$CLUSTER_URLS" --stream CHAOS "${logs[@]}" "${strict[@]}" ||
    status=1
  for n in n1 n2 n3; do node_stop "$n"; done
  return $status
}
