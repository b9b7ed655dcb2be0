# The fault test's network, sourced by run_chaos.sh: a host (a network
# namespace of its own) per broker node and per client group, each with a
# tap device on a VDE switch of its own, wired through a wirefilter to one
# central switch. The wirefilter of a host's link is where that link is
# slowed; nftables inside a node's namespace is where it is cut off. The
# central switch and the wirefilters run in a namespace of their own, so
# that every process of a run sits in one of the run's namespaces and a
# later run can find and end it. No namespace has a route or a link to the
# machine's own network: traffic goes nowhere but between these hosts.
#
# Needs NET_PREFIX (namespace names begin "$NET_PREFIX-") and NET_DIR (the
# switches' sockets).

NET_SUBNET=198.18.77
NET_SWITCH_NS=$NET_PREFIX-sw
NFT_TABLE=vrsqchaos
VDE_CMD_RC=/etc/vde2/vdecmd

net_ns() { echo "$NET_PREFIX-$1"; }
node_address() { echo "$NET_SUBNET.1${1#n}"; }
client_address() { echo "$NET_SUBNET.2${1#c}"; }

# Ends every process inside the namespaces of this or an earlier run (all
# of them were started by such a run) and removes the namespaces.
net_cleanup() {
  local spaces ns pid left
  spaces=$(ip netns list 2>/dev/null | awk '{print $1}' | grep "^$NET_PREFIX-" || true)
  [ -z "$spaces" ] && return 0
  for ns in $spaces; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do
      kill -CONT "$pid" 2>/dev/null || true
      kill -KILL "$pid" 2>/dev/null || true
    done
  done
  for _ in $(seq 50); do
    left=""
    for ns in $spaces; do left="$left$(ip netns pids "$ns" 2>/dev/null)"; done
    [ -z "$left" ] && break
    sleep 0.1
  done
  for ns in $spaces; do ip netns del "$ns" 2>/dev/null || true; done
}

net_start() {
  mkdir -p "$NET_DIR"
  : >"$NET_DIR/empty.rc"  # so that no switch reads a user's own rc file
  ip netns add "$NET_SWITCH_NS"
  ip netns exec "$NET_SWITCH_NS" vde_switch -s "$NET_DIR/hub.sw" -f "$NET_DIR/empty.rc" -d \
    -p "$NET_DIR/hub.pid"
}

# net_add_host NAME ADDRESS: the host's namespace, its tap device eth0 on a
# switch of its own, and the wirefilter from that switch to the hub.
net_add_host() {
  local ns
  ns=$(net_ns "$1")
  ip netns add "$ns"
  ip -n "$ns" link set lo up
  ip -n "$ns" tuntap add dev eth0 mode tap
  ip -n "$ns" addr add "$2/24" dev eth0
  ip netns exec "$ns" vde_switch -s "$NET_DIR/$1.sw" -t eth0 -f "$NET_DIR/empty.rc" -d \
    -p "$NET_DIR/$1.pid"
  ip -n "$ns" link set eth0 up
  ip netns exec "$NET_SWITCH_NS" wirefilter -v "$NET_DIR/$1.sw:$NET_DIR/hub.sw" \
    -M "$NET_DIR/$1.wf" --daemon --pidfile "$NET_DIR/$1.wf.pid"
  for _ in $(seq 50); do
    [ -S "$NET_DIR/$1.wf" ] && return 0
    sleep 0.1
  done
  echo "run_chaos: the link of $1 did not come up" >&2
  return 1
}

# net_delay HOST MS: MS milliseconds more each way on the host's link (0:
# none); checked against what the wirefilter reports.
net_delay() {
  unixcmd -f "$VDE_CMD_RC" -s "$NET_DIR/$1.wf" delay "$2" >/dev/null 2>&1 || true
  unixcmd -f "$VDE_CMD_RC" -s "$NET_DIR/$1.wf" showinfo 2>/dev/null |
    grep -q "Delay  L->R $2+0U   R->L $2+0U" && return 0
  echo "run_chaos: could not set the delay of $1's link to $2 ms" >&2
  return 1
}

# net_cut NODE ADDRESS...: the node drops everything from and to these
# addresses, as a partition does (no answer, no reset).
net_cut() {
  local node=$1
  shift
  set -- $(echo "$@" | tr ' ' ',')
  ip netns exec "$(net_ns "$node")" nft -f - <<NFT
table inet $NFT_TABLE {
  chain in { type filter hook input priority 0; ip saddr { $1 } drop; }
  chain out { type filter hook output priority 0; ip daddr { $1 } drop; }
}
NFT
}

net_uncut() {
  ip netns exec "$(net_ns "$1")" nft delete table inet "$NFT_TABLE" 2>/dev/null || true
}
