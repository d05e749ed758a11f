#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the cfgfan authors
# The fan-out on every save in examples/systemd: systemd-analyze verify
# finds nothing wrong with an instance of its units (the program named by
# the build's path, which verify looks for), and the service's command, with
# the example's .fanout file, fans the key-value door out as it says.
# Usage: systemd_units_test.sh <examples folder> <cfgfan binary>
# Exits 77 (skipped) where systemd-analyze is not there.
set -u
examples=$1
binary=$2
command -v systemd-analyze > /dev/null || { echo "skipped: no systemd-analyze"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
door="$scratch/bbs/doors/marsh/MARSH1.CFG"
mkdir -p "${door%/*}" && cp "$examples/key-value/MARSH1.CFG" "$door"
cp "$examples/systemd/MARSH1.CFG.fanout" "$door.fanout"
instance=$(systemd-escape --path "$door")
for unit in path service; do
  sed "s|/usr/bin/cfgfan|$binary|" "$examples/systemd/cfgfan-fanout@.$unit" > "$scratch/cfgfan-fanout@$instance.$unit"
done
if ! said=$(cd "$scratch" && systemd-analyze verify --man=no "./cfgfan-fanout@$instance.path" \
              "./cfgfan-fanout@$instance.service" 2>&1) || [ -n "$said" ]; then
  echo "FAILED: systemd-analyze verify: $said"
  failed=1
fi
# The service's command as systemd runs it: %f the file, $OPTIONS split at
# blanks, ${TEMPLATE} and ${NODES} one word each, from the .fanout file.
exec_start=$(sed -n 's/^ExecStart=//p' "$examples/systemd/cfgfan-fanout@.service")
words=()
TEMPLATE= NODES= OPTIONS=
# shellcheck source=/dev/null
. "$door.fanout"
for word in $exec_start; do
  case $word in
    /usr/bin/cfgfan) words+=("$binary") ;;
    %f) words+=("$door") ;;
    '$OPTIONS') read -r -a split <<< "$OPTIONS"; words+=("${split[@]}") ;;
    '${TEMPLATE}') words+=("$TEMPLATE") ;;
    '${NODES}') words+=("$NODES") ;;
    *) words+=("$word") ;;
  esac
done
"${words[@]}" > "$scratch/out" 2>&1
status=$?
node3="${door%/*}/MARSH3.CFG"
if [ "$status" -ne 0 ] || ! cmp -s "$node3" "$examples/key-value/expected/MARSH3.CFG" ||
   [ -e "${door%/*}/MARSH4.CFG" ]; then
  echo "FAILED: ${words[*]}: status $status, $(cat "$scratch/out")"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "systemd units: every case passed"
exit "$failed"
