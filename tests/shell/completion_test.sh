#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the cfgfan authors
# The bash completion offers what cfgfan reads at each word: options before
# the three arguments, nothing for a template, file names elsewhere.
# Usage: completion_test.sh <completion file> <cfgfan binary>
set -u
complete() { :; }  # the file registers itself; not needed here
# shellcheck source=/dev/null
. "$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && touch NODE1.CFG
failed=0
# check <what is offered: options, nothing or files> <word>...: the last word
# is the one being completed.
check() {
  local want=$1
  shift
  COMP_WORDS=(cfgfan "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _cfgfan
  local got=nothing
  if [[ " ${COMPREPLY[*]} " == *" --dry-run "* ]]; then got=options
  elif [[ " ${COMPREPLY[*]} " == *" NODE1.CFG "* ]]; then got=files
  fi
  if [ "$got" != "$want" ]; then
    echo "FAILED: cfgfan $*<Tab>: offers $got, wanted $want"
    failed=1
  fi
}
check options -
check options -nt X -
check options -nat 'Node ' -
check options -tX -
check options -t -n -
check options --no-sync -a -
check options -c --update -
check options -p --quiet -
check nothing -t ''
check nothing -nt ''
check nothing -kzt ''
check nothing -ct ''
check nothing -nut ''
check nothing -qpt ''
check files -o ''
check nothing -e ''
check nothing -qe ''
check options -e 3,7 -
check files -no ''
check files -oX ''
# After the first argument, or --, a dash begins a file name, never an option.
check nothing NODE1.CFG -
check files NODE1.CFG ''
check files -n NODE1.CFG X ''
check nothing -- -
check files -- ''
# Every option the usage names is offered.
COMP_WORDS=(cfgfan -)
COMP_CWORD=1
COMPREPLY=()
_cfgfan
for option in $("$2" --help | grep -oE '^  (-[a-z?]|--[a-z-]+)(, (-[a-z?]|--[a-z-]+|/\?))*' | tr -d ','); do
  if [[ $option != /* && " ${COMPREPLY[*]} " != *" $option "* ]]; then
    echo "FAILED: cfgfan -<Tab>: does not offer $option"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "completion: every case passed"
exit "$failed"
