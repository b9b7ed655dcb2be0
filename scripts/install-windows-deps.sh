#!/bin/sh
# Installs the Debian packages the Windows build and its tests need: the
# MinGW-w64 cross compilers for 32-bit Windows and their binutils, Wine with
# its 32-bit half, and the GoogleTest sources (built for the target). As root
# it runs apt-get (adding the i386 architecture for wine32); otherwise it
# prints the command to run and fails if anything is missing.
set -e

PACKAGES="g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 \
wine wine32:i386 googletest libcli11-dev cmake make"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $missing
else
  echo "missing packages; run as root:" >&2
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "  dpkg --add-architecture i386 && apt-get update" >&2
  fi
  echo "  apt-get install -y$missing" >&2
  exit 1
fi
