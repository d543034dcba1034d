#!/usr/bin/env bash
# Completes command lines with the bash completion as bash would (words split at blanks and at '=', the
# cursor at the end of the last word) and compares the candidates with those expected; the code pages offered
# are the ones the host accepts.
#   CheckCompletion.sh completions/customcheck.bash HOST
set -uo pipefail
. "$1"
host=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pkg" "$work/roots/demo"
touch "$work/pkg/list.ini" "$work/pkg/typos.ini" "$work/pkg/filter.dll" "$work/pkg/README.TXT" "$work/pkg/setup.inf"
cd "$work" || exit 1

failures=0
# complete WORD...: COMPREPLY for the words of the line after the program name, the last one being completed.
complete_line() {
  COMP_WORDS=(customcheck "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _customcheck customcheck "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
}

# expect "CANDIDATES" WORD...: the candidates, in any order.
expect() {
  local want=$1
  shift
  complete_line "$@"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  want=$(printf '%s\n' $want | sort | tr '\n' ' ')
  if [ "$got" != "$want" ]; then
    echo "customcheck $*|: got [$got], want [$want]"
    failures=$((failures + 1))
  fi
}

expect "install check plan restart show help" ''
expect "check" ch
expect "install" --root roots/demo ins
expect "check" --color=never -- ch
expect "check" -- ch
expect "roots" --root ro
expect "auto always never" --color ''
expect "auto always" --color = a
expect "text json sarif" check --format ''
expect "sarif" check pkg/list.ini --format = s
expect "text json" plan --format ''
expect "text json" show --format ''
expect "--strict" check --st
expect "--format" show --f
expect "--root" install pkg --ro
expect "--quiet" plan --q
expect "pkg" install p
expect "README.TXT list.ini setup.inf typos.ini filter.dll" install pkg ''
expect "README.TXT list.ini setup.inf typos.ini filter.dll" check --strict pkg --format json ''
expect "list.ini" plan --root roots/demo pkg l
expect "" install pkg list.ini ''
expect "" check -- --s
expect "plan" help p
expect "" help plan ''
expect "" restart ''

# expect_ordered "CANDIDATES" WORD...: the same, in the order offered.
expect_ordered() {
  local want=$1
  shift
  complete_line "$@"
  local got="${COMPREPLY[*]}"
  if [ "$got" != "$want" ]; then
    echo "customcheck $*| in this order: got [$got], want [$want]"
    failures=$((failures + 1))
  fi
}
# The list files first, then folders, then the rest.
expect_ordered "README.TXT list.ini setup.inf typos.ini filter.dll" check pkg ''
expect_ordered "pkg/README.TXT pkg/list.ini pkg/setup.inf pkg/typos.ini pkg/filter.dll" install pkg/
expect_ordered "pkg" plan p
expect "--root --codepage --pause --color --quiet --verbose --help --version --" --
expect "--pause" --pa

# Exactly the code pages the host takes: those its refusal of another one names.
accepted=$("$host" --codepage 1 show 2>&1 | sed -n 's/.*--codepage takes \(.*\) (see.*/\1/p' | sed 's/,//g; s/ or / /')
[ -n "$accepted" ] || { echo "the host names no code pages it takes"; failures=$((failures + 1)); }
expect "$accepted" --codepage ''

echo "completion: $failures failed"
[ $failures -eq 0 ]
