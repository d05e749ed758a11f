#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the cfgfan authors
# Runs errorlevels.bat with wine's cmd in a scratch folder holding cfgfan.exe
# and its inputs, then checks what the runs wrote.
#   batch_test.sh <cfgfan.exe>
set -u
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
cp "$1" "$scratch/cfgfan.exe"
cp "$here/errorlevels.bat" "$scratch/"
cd "$scratch" || exit 1

printf '[Door]\r\nD:\\BBS\\NODE1\r\n' > NODE1.CFG
printf 'D:\\BBS\\NODE1' > RO1.CFG
printf 'kept as it is' > RO2.CFG
printf 'nothing here\r\n' > NOTMPL1.CFG
printf 'Path=C:\\MY BBS\\NODE1\\DOOR.SYS\r\n' > SPACE1.CFG
printf 'D:\\BBS\\NODE1\\DOOR.SYS' > MID1.CFG
printf 'say"hi1' > QUOTE1.CFG
printf 'D:\\BBS\\NODE1' > LINK1.CFG
printf 'D:\\BBS\\NODE1' > HID1.CFG
printf 'old' > HID2.CFG
printf 'WorkDir=C:\\KWORK1\r\n' > KMAIL1.CNF
printf 'D:\\BBS\\NODE1' > QPATH1.CFG
printf 'D:\\BBS\\NODE1' > RONE1.CFG
printf '@cfgfan.exe -q -l KMAIL1.CNF %%1 4\r\n' > FAN.BAT

wine cmd /c errorlevels.bat > batch.log 2>&1
status=$?
tr -d '\r' < batch.log | grep -E '^(PASS|FAIL|ALL)'

failures=0
expect() {  # expect <file> <bytes>
  if [ "$(cat "$1" 2>/dev/null)" != "$2" ]; then
    echo "FAIL $1 holds '$(cat "$1" 2>/dev/null)', not '$2'"
    failures=$((failures + 1))
  fi
}
expect NODE3.CFG $'[Door]\r\nD:\\BBS\\NODE3'
expect RO2.CFG 'kept as it is'
expect RO3.CFG 'D:\BBS\NODE3'
expect SPACE2.CFG $'Path=C:\\MY BBS\\NODE2\\DOOR.SYS'
expect MID2.CFG 'D:\BBS\NODE2\DOOR.SYS'
expect QUOTE2.CFG 'say"hi2'
expect LINK1.CFG 'D:\BBS\NODE1'
expect LINK2.CFG 'D:\BBS\NODE2'
expect LINK3.CFG 'D:\BBS\NODE1'
expect HID2.CFG 'D:\BBS\NODE2'
expect KMAIL3.CNF 'WorkDir=D:\KWORK3'
expect QPATH3.CFG 'D:\BBS\NODE3'
expect RONE3.CFG 'D:\BBS\NODE3'
grep -q 'ALL PASSED' batch.log || failures=$((failures + 1))
[ "$status" -eq 0 ] || { echo "FAIL cmd exited with $status"; failures=$((failures + 1)); }
echo "batch file: $failures failed"
[ "$failures" -eq 0 ]
