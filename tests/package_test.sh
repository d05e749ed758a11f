#!/usr/bin/env bash
# Makes the Debian package in a build folder, installs it on this machine
# with dpkg, checks the installed program and man page on an example, and
# removes the package again. Needs root.
#   tests/package_test.sh <build folder>
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)

rm -f "$build"/cfgfan_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/cfgfan_*.deb)
dpkg-deb -I "$deb" | grep -E '^ (Package|Version|Maintainer|Depends):'

dpkg -i "$deb" >/dev/null
scratch=$(mktemp -d)
trap 'dpkg -r cfgfan >/dev/null; rm -rf "$scratch"' EXIT

test -x /usr/bin/cfgfan
test -f /usr/share/man/man1/cfgfan.1.gz
warnings=$(zcat /usr/share/man/man1/cfgfan.1.gz | groff -man -ww -z 2>&1)
[ -z "$warnings" ] || { echo "the man page does not render clean: $warnings"; exit 1; }

cp "$source/examples/key-value/MARSH1.CFG" "$scratch/"
(cd "$scratch" && /usr/bin/cfgfan MARSH1.CFG 'C:\BBS\NODE' 4 >/dev/null)
cmp "$scratch/MARSH3.CFG" "$source/examples/key-value/expected/MARSH3.CFG"
for node in 2 4; do test -f "$scratch/MARSH$node.CFG"; done
echo "package: installed, ran the example, man page clean"
