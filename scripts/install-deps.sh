#!/bin/sh
# Installs the Debian packages the build and the tests need. As root it runs
# apt-get; otherwise it prints the command to run and fails if anything is
# missing. Then it checks that every program and file the build, the demo
# and the tests call is there, so that a missing one is named with its
# package here rather than failing deep inside a test.
set -e

PACKAGES="cmake make g++ pkg-config googletest libgtest-dev libgmock-dev \
libbenchmark-dev libcli11-dev nettle-dev openjdk-17-jdk-headless junit5"
# make check-format: Debian 12's clang-format is version 14.
PACKAGES="$PACKAGES clang-format"
# The broker backend and its tests (openssl makes their TLS certificates).
PACKAGES="$PACKAGES nats-server libnats-dev openssl"
# `make fuzz` builds with clang and its libFuzzer and sanitizer runtimes.
if [ "$1" = fuzz ]; then PACKAGES="clang libclang-rt-14-dev"; fi
# `make test-chaos` alone: network namespaces and tap devices (iproute2),
# partitions (nftables), slowed links (vde2: its switch and wirefilter).
if [ "$1" = chaos ]; then PACKAGES="iproute2 nftables vde2"; fi

# What the build and the tests call, and the package that brings it:
# "<program or absolute path> <package>", one a line.
NEEDED="
cmake cmake
make make
cc gcc
c++ g++
pkg-config pkg-config
nm binutils
readelf binutils
java openjdk-17-jdk-headless
javac openjdk-17-jdk-headless
iconv libc-bin
nats-server nats-server
openssl openssl
/usr/share/java/junit-platform-console-standalone.jar junit5
"
if [ "$1" = chaos ]; then
  NEEDED="
ip iproute2
nft nftables
vde_switch vde2
wirefilter vde2
unixcmd vde2
/etc/vde2/vdecmd vde2
flock util-linux
bash bash
"
fi

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends $missing
  else
    echo "missing packages; install them as root:" >&2
    echo "  sudo apt-get install -y$missing" >&2
    exit 1
  fi
fi

absent=""
echo "$NEEDED" | {
  while read -r what package; do
    [ -z "$what" ] && continue
    case "$what" in
      /*) [ -e "$what" ] && continue ;;
      *) command -v "$what" >/dev/null 2>&1 && continue ;;
    esac
    echo "install-deps.sh: $what is missing; it comes with the Debian package $package" >&2
    absent=1
  done
  [ -z "$absent" ]
}
