# The broker nodes of the fault test, sourced by run_chaos.sh: nats-server
# with JetStream in each node's namespace, listening on the node's own
# address and advertising it to clients and to the other nodes, its store
# and log in the run's directory. NODES_DIR holds them.

NATS_SERVER=${NATS_SERVER:-nats-server}

# node_config NODE MODE: MODE "cluster" (routes to n1..n3) or "single".
node_config() {
  local address dir n
  address=$(node_address "$1")
  dir="$NODES_DIR/$1"
  mkdir -p "$dir/store"
  {
    echo "server_name: $1"
    echo "listen: \"$address:4222\""
    echo "client_advertise: \"$address:4222\""
    echo "jetstream { store_dir: \"$dir/store\" }"
    echo "log_file: \"$dir/server.log\""
    echo "logtime: true"
    if [ "$2" = cluster ]; then
      echo "cluster {"
      echo "  name: vrsqchaos"
      echo "  listen: \"$address:6222\""
      echo "  advertise: \"$address:6222\""
      echo "  routes: ["
      for n in n1 n2 n3; do echo "    \"nats-route://$(node_address $n):6222\""; done
      echo "  ]"
      echo "}"
    fi
  } >"$dir/server.conf"
}

node_start() {
  local dir
  dir="$NODES_DIR/$1"
  ip netns exec "$(net_ns "$1")" "$NATS_SERVER" -c "$dir/server.conf" >>"$dir/stdout" 2>&1 &
  echo $! >"$dir/pid"
  disown $!  # reaped by the shell, its end not reported
}

node_pid() { cat "$NODES_DIR/$1/pid" 2>/dev/null; }

node_alive() {
  local pid state
  pid=$(node_pid "$1")
  [ -n "$pid" ] || return 1
  state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)
  [ -n "$state" ] && [ "$state" != Z ]
}

node_kill() {
  local pid
  pid=$(node_pid "$1")
  kill -KILL "$pid" 2>/dev/null || true
  wait_gone "$pid" 10 || true
}

node_pause() { kill -STOP "$(node_pid "$1")" 2>/dev/null || true; }
node_resume() { kill -CONT "$(node_pid "$1")" 2>/dev/null || true; }

# Stops a node as its operator would (SIGTERM), SIGKILL after 10 s.
node_stop() {
  local pid
  node_alive "$1" || return 0
  pid=$(node_pid "$1")
  kill -CONT "$pid" 2>/dev/null || true
  kill -TERM "$pid" 2>/dev/null || true
  wait_gone "$pid" 10 || node_kill "$1"
}
