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
      { for i in $(seq 0 255); do printf "\\$(printf %03o "$i")"; done
        printf '\nD:\\BBS\\NODE1\n'
        for i in $(seq 255 -1 0); do printf "\\$(printf %03o "$i")"; done; } > "$dir/NODE1.CFG" ;;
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
    none) ;;
  esac
}

# check <case> <setup> <args...>
# With WINDOWS_REASON set, a "Reason:" line with the host's words for a
# system error is to read so on Windows, where Linux has its own words.
check() {
  local name=$1 files=$2; shift 2
  local l="$scratch/$name.linux" w="$scratch/$name.windows"
  mkdir "$l" "$w"
  setup "$l" "$files"; setup "$w" "$files"
  (cd "$l" && "$linux" "$@" > ../"$name.l.out" 2> ../"$name.l.err"); local ls=$?
  (cd "$w" && wine "$windows" "$@" > ../"$name.w.out" 2> ../"$name.w.err"); local ws=$?
  local problem=""
  [ "$ls" = "$ws" ] || problem+=" status $ls on Linux, $ws on Windows;"
  sed 's/$/\r/' "$scratch/$name.l.out" | cmp -s - "$scratch/$name.w.out" || problem+=" standard output differs;"
  local reason=${WINDOWS_REASON:-}
  # The count at the end names the folder after the reason: that stays.
  sed -e "${reason:+s/^Reason: .* (folder \(.*\))\$/Reason: $reason (folder \1)/;t end}" \
      -e "${reason:+s/^Reason: .*/Reason: $reason/}" -e ':end' -e 's/$/\r/' "$scratch/$name.l.err" |
    cmp -s - "$scratch/$name.w.err" || problem+=" standard error differs;"
  diff -r --no-dereference "$l" "$w" > /dev/null || problem+=" node files differ;"
  [ -z "$(find "$l" "$w" -name '*.cfgfan-*')" ] || problem+=" a temporary file is left;"
  cases=$((cases + 1))
  if [ -n "$problem" ]; then
    echo "FAIL $name:$problem"
    failures=$((failures + 1))
  else
    echo "ok   $name (status $ls)"
  fi
}

check typical typical NODE1.CFG 'D:\BBS\NODE' 3
check door door MARSH1.CFG 'C:\BBS\NODE' 4
check shapes shapes NODE1.CFG 'D:\BBS\NODE' 3
check bytes bytes NODE1.CFG 'D:\BBS\NODE' 3
check blank blank SPACE1.CFG 'C:\MY BBS\NODE' 3
check zeros zeros NODE007.CFG 'D:\BBS\NODE' 8
check game game GAME.CFG 'D:\BBS\NODE' 3
check named_like game -o GAME1.CFG GAME.CFG 'D:\BBS\NODE' 3
check named_like_no_number game -o GAME.TXT GAME.CFG 'D:\BBS\NODE' 3
check zero_padded zeros -z NODE007.CFG 'D:\BBS\NODE' 8
check aligned_key_padded aligned -z -t SXDOOR. -o setup.01 SETUP.SR 'Node ' 3
check unix_breaks_noted unixdoor TIDE1.CFG /sbbs/node 3
check unix_breaks_kept unixdoor -k -a TIDE1.CFG /sbbs/node 3
check dry_run_kept unixdoor -n -k TIDE1.CFG /sbbs/node 3
check every_line twice -a DOOR1.CFG 'C:\BBS\NODE' 3
check other_line_noted twice DOOR1.CFG 'C:\BBS\NODE' 3
check wrong_number_noted twice -a DOOR1.CFG 'c:\bbs\node' 3
check template_hint door MARSH1.CFG 'C:\BBS\NODE1\' 3
check dry_run_aligned aligned -n -z -t SXDOOR. -o setup.01 SETUP.SR 'Node ' 3
check blanks_before typical '  NODE1.CFG' 'D:\BBS\NODE' 2
check usage none
check usage_extra typical NODE1.CFG 'D:\BBS\NODE' 3 4
check count_low none NODE1.CFG 'D:\BBS\NODE' 1
check count_text none NODE1.CFG 'D:\BBS\NODE' abc
check count_high none NODE1.CFG 'D:\BBS\NODE' 65538
WINDOWS_REASON='File not found.' check missing none NODE1.CFG 'D:\BBS\NODE' 4
WINDOWS_REASON='File not found.' check missing_folder folders node1/DOOR.CFG 'D:\BBS\NODE' 3
check template_missing notmpl NODE1.CFG 'D:\BBS\NODE' 4
check directory_in_the_way dir2 NODE1.CFG 'D:\BBS\NODE' 4
check read_only readonly2 NODE1.CFG 'D:\BBS\NODE' 4
check existing_replaced existing NODE1.CFG 'D:\BBS\NODE' 3
check source_hard_link hardlink NODE1.CFG 'D:\BBS\NODE' 4
check link_replaced link NODE1.CFG 'D:\BBS\NODE' 3
check link_to_read_only link_ro NODE1.CFG 'D:\BBS\NODE' 3
check dry_run_link_to_read_only link_ro -n NODE1.CFG 'D:\BBS\NODE' 3
check two_templates toolkit -t 'Node ' DOOR1.CFG 'C:\BBS\NODE' 3
check three_templates toolkit -t 'Node ' -t COM DOOR1.CFG 'C:\BBS\NODE' 3
check letter_case toolkit DOOR1.CFG 'c:\bbs\node' 3
check no_number toolkit DOOR1.CFG 'BBSName=' 3
check overlap toolkit -t 'BBS\NODE' DOOR1.CFG 'C:\BBS\NODE' 3
check empty_template toolkit DOOR1.CFG '' 3
check help none /?
check help_long none --help
check version none --version
check unknown_option none -q DOOR1.CFG 'C:\BBS\NODE' 3
check unknown_in_a_group none -nq DOOR1.CFG 'C:\BBS\NODE' 3
check grouped_flags toolkit -nat 'Node ' DOOR1.CFG 'C:\BBS\NODE' 3
check attached_argument toolkit -tCOM DOOR1.CFG 'C:\BBS\NODE' 3
check option_needs_template none -t
check dash_led_name toolkit -- DOOR1.CFG 'C:\BBS\NODE' 3
check list kmail -l KMAIL1.CNF 'C:\KWORK1,C:\KWORK2,D:\KWORK3,D:\KWORK4' 4
check list_too_short kmail -l KMAIL1.CNF 'C:\KWORK1,C:\KWORK2' 4
check counting_up serial -b -t 'SerialPort ' -l -t 'PortAddress 3F8,PortAddress 2F8,PortAddress 3E8' DOOR1.CFG 'C:\BBS\NODE' 3
check below_zero serial3 -b -t 'SerialPort ' DOOR3.CFG 'C:\BBS\NODE' 3
check hexadecimal hexdoor -x -z -k door1.cfg '/opt/max/tmp/node' 11
check dry_run toolkit -n -t 'Node ' DOOR1.CFG 'C:\BBS\NODE' 3
check dry_run_refused readonly2 --dry-run NODE1.CFG 'D:\BBS\NODE' 4
check dry_run_source hardlink -n NODE1.CFG 'D:\BBS\NODE' 4
check dry_run_no_template notmpl -n NODE1.CFG 'D:\BBS\NODE' 4
check check_drift drift -c NODE1.CFG 'D:\BBS\NODE' 6
check update_existing existing -u NODE1.CFG 'D:\BBS\NODE' 3
check update_drift drift -u NODE1.CFG 'D:\BBS\NODE' 6
check dry_run_update drift -nu NODE1.CFG 'D:\BBS\NODE' 6
check check_missing_folder folders -c node1/DOOR.CFG 'D:\BBS\NODE' 3
check check_and_update none -c -u NODE1.CFG 'D:\BBS\NODE' 3

echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
