#!/bin/sh
# Shows that the README's two commands work on a minimal Debian 12: builds a
# base system (debootstrap --variant=minbase bookworm, plus git) under /tmp,
# clones the current branch into it with that system's git, and runs
# `./vrsq demo` then `./vrsq test` inside it as root, timing each step. The
# root is unmounted and removed afterwards, whatever the outcome; the two
# commands' output stays beside it in /tmp (<root>.demo.log, <root>.test.log).
# Before that it runs `./vrsq demo` as an ordinary user, which must print the
# apt-get line to run and stop.
#
# Needs root and the Debian mirror; not run by the tests or CI.
#   scripts/check-minimal-debian.sh        (JOBS=n and MIRROR=url change them)
set -eu

src=$(cd "$(dirname "$0")/.." && pwd)
branch=$(git -C "$src" rev-parse --abbrev-ref HEAD)
mirror=${MIRROR:-http://deb.debian.org/debian}
jobs=${JOBS:-4}

if [ "$(id -u)" -ne 0 ]; then
  echo "check-minimal-debian.sh: run as root (debootstrap, mount and chroot need it)" >&2
  exit 1
fi
if ! command -v debootstrap >/dev/null 2>&1; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
fi

root=$(mktemp -d /tmp/vrsq-minbase.XXXXXX)
chmod 755 "$root"  # the base system's own mode, for the user run below
mounts="proc sys dev dev/pts dev/shm"

cleanup() {
  for m in dev/shm dev/pts dev sys proc; do
    if mountpoint -q "$root/$m"; then umount "$root/$m" || umount -l "$root/$m"; fi
  done
  if grep -q " $root/" /proc/mounts; then
    echo "check-minimal-debian.sh: $root still has mounts; not removed" >&2
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start=$(date +%s)
step() {
  now=$(date +%s)
  echo "== $(date -u +%H:%M:%S) [+$((now - start)) s] $*"
}

step "debootstrap --variant=minbase --include=git bookworm $root"
debootstrap --variant=minbase --include=git bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
  { tail -20 "$root.debootstrap.log" >&2; exit 1; }
rm -f "$root.debootstrap.log"

for m in $mounts; do
  mkdir -p "$root/$m"
done
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount --bind /dev/shm "$root/dev/shm"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# What the installer (or any image) writes and debootstrap leaves out: the
# tests reach their brokers by the name localhost too.
if [ ! -s "$root/etc/hosts" ]; then
  printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' > "$root/etc/hosts"
fi

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin /bin/sh -c "$1"
}

step "git clone (branch $branch) inside the root"
git clone -q --bare --single-branch --branch "$branch" "$src" "$root/tmp/vrsq.git"
in_root "git clone -q /tmp/vrsq.git /root/vrsq"
if in_root "command -v make" >/dev/null; then
  echo "check-minimal-debian.sh: make is already in the base system; the check shows nothing" >&2
  exit 1
fi

step "./vrsq demo as a user other than root: the apt-get line, and a stop"
in_root "git clone -q /tmp/vrsq.git /tmp/vrsq-user"
if chroot --userspec=65534:65534 "$root" /usr/bin/env -i HOME=/tmp PATH=/usr/bin:/bin \
    /bin/sh -c "cd /tmp/vrsq-user && ./vrsq demo" >"$root.user.log" 2>&1; then
  echo "check-minimal-debian.sh: ./vrsq demo succeeded without root and without make" >&2
  exit 1
fi
cat "$root.user.log"
grep -q "apt-get install -y.* make" "$root.user.log"

step "./vrsq demo"
in_root "cd /root/vrsq && ./vrsq demo JOBS=$jobs" >"$root.demo.log" 2>&1 || {
  tail -40 "$root.demo.log" >&2
  exit 1
}
tail -1 "$root.demo.log"
grep -q "demo complete" "$root.demo.log"

step "./vrsq test"
in_root "cd /root/vrsq && ./vrsq test JOBS=$jobs" >"$root.test.log" 2>&1 || {
  grep -E "Failed|Error|\*\*\*" "$root.test.log" | tail -40 >&2
  tail -20 "$root.test.log" >&2
  exit 1
}
grep "tests passed" "$root.test.log"

step "both commands succeeded; their output: $root.demo.log, $root.test.log"
