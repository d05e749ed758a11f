#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the cfgfan authors
# A node file a running door holds open: the rename is tried again for a
# while, so a door that lets go in time gets its new file; one that holds
# on is refused with words that say so, its old bytes kept, nothing left.
#   held_file_test.sh <cfgfan.exe> <hold_file.exe>
set -u
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$1" "$scratch/cfgfan.exe"
cp "$2" "$scratch/hold_file.exe"
cd "$scratch" || exit 1
printf '[Door]\r\nD:\\BBS\\NODE1' > NODE1.CFG
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# hold <milliseconds>: a door holds NODE3.CFG from now on; returns once it does.
hold() {
  rm -f held.flag
  wine hold_file.exe NODE3.CFG held.flag "$1" &
  holder=$!
  for _ in $(seq 1 400); do
    [ -e held.flag ] && return 0
    sleep 0.05
  done
  fail "the holder never held NODE3.CFG"
}

printf 'old' > NODE3.CFG
hold 9000
wine cfgfan.exe NODE1.CFG 'D:\BBS\NODE' 3 > out.txt 2> err.txt
status=$?
wait "$holder"
[ "$status" -eq 4 ] || fail "held past the bound: status $status, not 4"
[ "$(cat NODE3.CFG)" = old ] || fail "held past the bound: NODE3.CFG holds '$(cat NODE3.CFG)'"
grep -q 'Warning: Unable to open NODE3.CFG for writing!' err.txt || fail "held past the bound: $(cat err.txt)"
grep -q 'Reason: Another program has the file open, or it may not be replaced (renaming the new file over the node file)' \
  err.txt || fail "held past the bound: $(cat err.txt)"
ls | grep -q '\.cfgfan-' && fail "a new file was left: $(ls)"

hold 1500
wine cfgfan.exe NODE1.CFG 'D:\BBS\NODE' 3 > out.txt 2> err.txt
status=$?
wait "$holder"
[ "$status" -eq 0 ] || fail "let go in time: status $status, $(cat err.txt)"
[ "$(cat NODE3.CFG)" = $'[Door]\r\nD:\\BBS\\NODE3' ] || fail "let go in time: NODE3.CFG holds '$(cat NODE3.CFG)'"

echo "held node file: $failures failed"
[ "$failures" -eq 0 ]
