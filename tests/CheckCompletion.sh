#!/usr/bin/env bash
# Completes command lines with the bash completion as bash would (words split at blanks and at '=', the
# cursor at the end of the last word) and compares the candidates with those expected.
#   CheckCompletion.sh completions/customcheck.bash
set -uo pipefail
. "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pkg" "$work/roots/demo"
touch "$work/pkg/list.ini" "$work/pkg/typos.ini"
cd "$work" || exit 1

failures=0
# expect "CANDIDATES" WORD... : the words of the line after the program name, the last one being completed.
expect() {
  local want=$1
  shift
  COMP_WORDS=(customcheck "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _customcheck customcheck "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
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
expect "list.ini typos.ini" install pkg ''
expect "list.ini typos.ini" check --strict pkg --format json ''
expect "list.ini" plan --root roots/demo pkg l
expect "" install pkg list.ini ''
expect "" check -- --s
expect "plan" help p
expect "" help plan ''
expect "" restart ''

echo "completion: $failures failed"
[ $failures -eq 0 ]
