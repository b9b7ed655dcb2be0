# The delay case of the fault test, sourced by run_chaos.sh: one node (no
# cluster), the clients connected while the link is fast, then their link
# 375 ms slower each way; one put, then one get with a 1 s wait, which
# cannot see its take confirmed in time. After the link is healed a second
# getter drains the queue for at least three holds: the message must come
# once (or, the second time, marked as a redelivery).

delay_case() {
  say "== case delay: one node, the clients' link 375 ms slower each way"
  NODES_DIR=$RUN/delay/nodes
  local h=$RUN/delay/histories url
  url="nats://$(node_address n1):4222"
  mkdir -p "$h"
  node_config n1 single
  node_start n1
  if ! in_client c1 "$BIN/chaos_stream" jetstream --servers "$url" --timeout 20; then
    say "delay: the node did not come up (its log: $NODES_DIR/n1/server.log)"
    return 1
  fi
  local common=(--address "$(node_address n1)" --connect-seconds 20)
  ip netns exec "$(net_ns c1)" env DQMX_NATS_REPLICAS=1 "$BIN/chaos_getter" --id 1 "${common[@]}" --gets 1 \
    --wait 1 --ready-file "$h/g1.ready" --start-file "$h/go-get" --out "$h/g1.history" &
  local getter=$!
  ip netns exec "$(net_ns c1)" env DQMX_NATS_REPLICAS=1 "$BIN/chaos_putter" --id 1 "${common[@]}" --count 1 \
    --ready-file "$h/p1.ready" --start-file "$h/go-put" --out "$h/p1.history" &
  local putter=$!
  wait_files 25 "$h/g1.ready" "$h/p1.ready" || return 1
  net_delay c1 375 || return 1
  say "delay: c1's link 375 ms each way; one put"
  touch "$h/go-put"
  wait_child "$putter" 15 || say "delay: the putter ended with status $?"
  say "delay: one get with a 1 s wait"
  touch "$h/go-get"
  wait_child "$getter" 15 || say "delay: the getter ended with status $?"
  net_delay c1 0 || return 1
  say "delay: link healed; draining for at least $MIN_DRAIN s"
  touch "$h/drain"
  ip netns exec "$(net_ns c1)" env DQMX_NATS_REPLICAS=1 "$BIN/chaos_getter" --id 2 "${common[@]}" \
    --drain-file "$h/drain" --min-drain "$MIN_DRAIN" --idle 2 --max-drain "$MAX_DRAIN" \
    --seconds $((MAX_DRAIN + 10)) --out "$h/g2.history" &
  wait_child $! $((MAX_DRAIN + 20)) || say "delay: the draining getter ended with status $?"
  local strict=() status=0
  [ "$CHAOS_STRICT" = 1 ] && strict=(--strict)
  in_client c1 "$BIN/chaos_check" --title "delay: one node, one put, one get over a slow link" \
    --first-get --history-dir "$h" --servers "$url" --stream CHAOS \
    --log "$NODES_DIR/n1/server.log" "${strict[@]}" || status=1
  node_stop n1
  return $status
}
