#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the cfgfan authors
# Runs the same whole-run cases with the Linux cfgfan and with cfgfan.exe
# under wine, each in a fresh folder, and checks that they agree: the same
# exit status, the same node files byte for byte, and the same console text
# but for the line breaks, which are CR LF on the Windows console.
#   compare_runs.sh <linux cfgfan> <cfgfan.exe>
set -u
linux=$1 windows=$2
scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
failures=0 cases=0

# The files of each case, made alike in both folders.
setup() {
  local dir=$1 name=$2
  case $name in
    typical) printf '[Door]\r\nD:\\BBS\\NODE1\r\nTimeLimit=60' > "$dir/NODE1.CFG" ;;
    door)
      for i in $(seq 1 30); do printf 'Setting%02d=value %02d\r\n' "$i" "$i"; done > "$dir/MARSH1.CFG"
      printf 'DropFile=C:\\BBS\\NODE1\\DORINFO1.DEF\r\nMaxTime=60\r\n' >> "$dir/MARSH1.CFG" ;;
    shapes)
      { printf 'lf only\nD:\\BBS\\NODE1\\\r\x1a'; head -c 100000 /dev/zero | tr '\0' 'L'
        printf '\n\n'; } > "$dir/NODE1.CFG" ;;
    bytes)
      { for i in $(seq 1 255); do printf "\\$(printf %03o "$i")"; done
        printf '\nD:\\BBS\\NODE1\n'
        for i in $(seq 255 -1 1); do printf "\\$(printf %03o "$i")"; done; } > "$dir/NODE1.CFG" ;;
    binary) printf 'LORD\0\1\2C:\\BBS\\NODE1\0\377\376\r\032\0data' > "$dir/NODE1.DAT" ;;
    blank) printf 'C:\\MY BBS\\NODE1\\DOOR.SYS\r\n' > "$dir/SPACE1.CFG" ;;
    zeros) printf 'D:\\BBS\\NODE7' > "$dir/NODE007.CFG" ;;
    game) printf 'D:\\BBS\\NODE0' > "$dir/GAME.CFG" ;;
    notmpl) printf 'nothing here\r\n' > "$dir/NODE1.CFG" ;;
    dir2) printf 'D:\\BBS\\NODE1' > "$dir/NODE1.CFG"; mkdir "$dir/NODE2.CFG" ;;
    readonly2)
      printf 'D:\\BBS\\NODE1' > "$dir/NODE1.CFG"
      printf 'kept' > "$dir/NODE2.CFG"; chmod 444 "$dir/NODE2.CFG" ;;
    existing)
      printf '[Door]\r\nD:\\BBS\\NODE1\r\nTimeLimit=60' > "$dir/NODE1.CFG"
      printf 'old node 2' > "$dir/NODE2.CFG" ;;
    hardlink) printf 'D:\\BBS\\NODE1' > "$dir/NODE1.CFG"; ln "$dir/NODE1.CFG" "$dir/NODE3.CFG" ;;
    toolkit)
      printf 'BBSName=Harbour Lights\r\nNode 1\r\nPath=C:\\BBS\\NODE1\\\r\nPort=COM1\r\n' > "$dir/DOOR1.CFG" ;;
    folders) mkdir "$dir/node1" "$dir/node3"; printf 'D:\\BBS\\NODE1' > "$dir/node1/DOOR.CFG" ;;
    link)  # node 2 is a link to a shared file, which must stay as it is
      printf 'D:\\BBS\\NODE1' > "$dir/NODE1.CFG"; printf 'shared' > "$dir/SHARED.TXT"
      ln -s SHARED.TXT "$dir/NODE2.CFG" ;;
    link_ro)
      printf 'D:\\BBS\\NODE1' > "$dir/NODE1.CFG"; printf 'shared' > "$dir/SHARED.TXT"
      chmod 444 "$dir/SHARED.TXT"; ln -s SHARED.TXT "$dir/NODE2.CFG" ;;
    aligned) printf '; node 1 is the first\r\nNode    1\r\nDrop=SXDOOR.001\r\n' > "$dir/SETUP.SR" ;;
    unixdoor) printf '# node 1\ndrop=/sbbs/node1/door32.sys\nlog=/sbbs/node1/x.log\n' > "$dir/TIDE1.CFG" ;;
    twice) printf 'Drop=C:\\BBS\\NODE1\\DOOR.SYS\r\nText=see c:\\bbs\\node2\r\nLog=C:\\BBS\\NODE1\r\n' > "$dir/DOOR1.CFG" ;;
    kmail) printf 'WorkDir=C:\\KWORK1\r\nLog=C:\\KMAIL\\KMAIL.LOG\r\n' > "$dir/KMAIL1.CNF" ;;
    serial) printf 'Drop=C:\\BBS\\NODE1\\DOOR.SYS\r\nSerialPort 0\r\nPortAddress 3F8\r\n' > "$dir/DOOR1.CFG" ;;
    serial3) printf 'Drop=C:\\BBS\\NODE3\\DOOR.SYS\r\nSerialPort 0\r\n' > "$dir/DOOR3.CFG" ;;
    hexdoor) printf 'temp_dir=/opt/max/tmp/node01/\n' > "$dir/door1.cfg" ;;
    drift)  # node 2 in step, 3 with Unix breaks, 4 missing, 5 read-only in step, 6 a folder
      printf '[Door]\r\nD:\\BBS\\NODE1\r\nTimeLimit=60' > "$dir/NODE1.CFG"
      printf '[Door]\r\nD:\\BBS\\NODE2\r\nTimeLimit=60' > "$dir/NODE2.CFG"
      printf '[Door]\nD:\\BBS\\NODE3\nTimeLimit=60' > "$dir/NODE3.CFG"
      printf '[Door]\r\nD:\\BBS\\NODE5\r\nTimeLimit=60' > "$dir/NODE5.CFG"; chmod 444 "$dir/NODE5.CFG"
      mkdir "$dir/NODE6.CFG" ;;
    wordfolder) mkdir "$dir/t1b"; printf 'D:\\BBS\\NODE1' > "$dir/t1b/NODE1.CFG" ;;
    numbered) mkdir "$dir/NODE1" "$dir/NODE2" "$dir/NODE3"; printf 'D:\\BBS\\NODE1' > "$dir/NODE1/NODE1.DAT" ;;
    none) ;;
  esac
}

# differences <case> <windows folder's suffix>: what tells the Linux run of
# a case from its Windows run, or nothing where they agree.
differences() {
  local name=$1 run=$2
  local l="$scratch/$name.linux" w="$scratch/$name.windows$run"
  local problem=""
  [ "$ls" = "$ws" ] || problem+=" status $ls on Linux, $ws on Windows;"
  sed 's/$/\r/' "$scratch/$name.l.out" | cmp -s - "$scratch/$name.w$run.out" || problem+=" standard output differs;"
  local reason=${WINDOWS_REASON:-}
  # The count at the end names the folder after the reason: that stays.
  sed -e "${reason:+s/^Reason: .* (folder \(.*\))\$/Reason: $reason (folder \1)/;t end}" \
      -e "${reason:+s/^Reason: .*/Reason: $reason/}" -e ':end' -e 's/$/\r/' "$scratch/$name.l.err" |
    cmp -s - "$scratch/$name.w$run.err" || problem+=" standard error differs;"
  diff -r --no-dereference "$l" "$w" > /dev/null || problem+=" node files differ;"
  [ -z "$(find "$l" "$w" -name '*.cfgfan-*')" ] || problem+=" a temporary file is left;"
  printf '%s' "$problem"
}

# windowsRun <case> <suffix> <setup> <args...>: the case under wine, in a
# fresh folder of its own.
windowsRun() {
  local name=$1 run=$2 files=$3; shift 3
  local w="$scratch/$name.windows$run"
  mkdir "$w"; setup "$w" "$files"
  (cd "$w" && wine "$windows" "$@" > ../"$name.w$run.out" 2> ../"$name.w$run.err"); ws=$?
}

# check <case> <setup> <args...>
# With WINDOWS_REASON set, a "Reason:" line with the host's words for a
# system error is to read so on Windows, where Linux has its own words.
# A case that differs is run under wine once more: wine itself now and then
# fails to start a program on a loaded machine (measured: once in five whole
# runs of this script). One that agrees the second time passes, and the
# first run's output is shown, so that a program that differs at random
# would still be seen in the log.
check() {
  local name=$1 files=$2; shift 2
  local l="$scratch/$name.linux"
  mkdir "$l"; setup "$l" "$files"
  (cd "$l" && "$linux" "$@" > ../"$name.l.out" 2> ../"$name.l.err"); ls=$?
  windowsRun "$name" "" "$files" "$@"
  local problem first=""
  problem=$(differences "$name" "")
  if [ -n "$problem" ]; then
    first=$problem
    windowsRun "$name" 2 "$files" "$@"
    problem=$(differences "$name" 2)
  fi
  cases=$((cases + 1))
  if [ -n "$problem" ]; then
    echo "FAIL $name:$problem"
    failures=$((failures + 1))
  elif [ -n "$first" ]; then
    echo "ok   $name (status $ls; under wine the second time: the first differed:$first)"
    head -c 600 "$scratch/$name.w.out" "$scratch/$name.w.err" | sed 's/^/     /'
  else
    echo "ok   $name (status $ls)"
  fi
}

# Every case of the table beside this script.
while IFS= read -r row; do
  case $row in ''|'#'*) continue ;; esac
  eval "set -- $row"
  reason=
  case $1 in WINDOWS_REASON=*) reason=${1#WINDOWS_REASON=}; shift ;; esac
  WINDOWS_REASON=$reason check "$@"
done < "$(dirname "$0")/whole_runs.txt"

echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
