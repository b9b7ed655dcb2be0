#!/bin/sh
# Installs the Debian packages the build and the tests need. As root it runs
# apt-get; otherwise it prints the command to run and fails if anything is
# missing.
set -e

PACKAGES="cmake make g++ pkg-config googletest libgtest-dev libgmock-dev \
libbenchmark-dev libcli11-dev nettle-dev openjdk-17-jdk-headless junit5"
# make check-format: Debian 12's clang-format is version 14.
PACKAGES="$PACKAGES clang-format"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $missing
else
  echo "missing packages; run as root:" >&2
  echo "  apt-get install -y$missing" >&2
  exit 1
fi
