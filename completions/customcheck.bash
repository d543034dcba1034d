# bash completion for customcheck(1): commands, options anywhere on the line, the values of --color,
# --format and --codepage, directories for --root, and paths for the operands, list files first (the list
# file's name inside the package directory for the second one). Needs nothing but bash.

_customcheck_option_takes_value() {
  case $1 in --root | --codepage | --color | --format) return 0 ;; esac
  return 1
}

# The code pages the host accepts for --codepage.
_customcheck_codepages='874 932 936 949 950 1250 1251 1252 1253 1254 1255 1256 1257 1258 65001'

# The paths that begin with $1: list files (*.ini, *.inf, *.txt) first, then folders, then the other files,
# each group in name order, kept in that order.
_customcheck_lists_first() {
  local entry lists=() folders=() others=()
  while IFS= read -r entry; do
    if [[ -d $entry ]]; then
      folders+=("$entry")
    elif [[ ${entry,,} == *.ini || ${entry,,} == *.inf || ${entry,,} == *.txt ]]; then
      lists+=("$entry")
    else
      others+=("$entry")
    fi
  done < <(compgen -f -- "$1" | LC_ALL=C sort)
  COMPREPLY=("${lists[@]}" "${folders[@]}" "${others[@]}")
  compopt -o nosort 2>/dev/null
}

_customcheck() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev='' option=''
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}

  # bash splits "--color=auto" into "--color", "=" and "auto".
  if [[ $cur == = ]]; then
    option=$prev cur=''
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  elif _customcheck_option_takes_value "$prev"; then
    option=$prev
  fi

  # The command is the first operand; the operands after it are counted to tell the first from the second.
  local i word command='' operands=() options_ended=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((!options_ended)); then
      if [[ $word == -- ]]; then
        options_ended=1
        continue
      fi
      if [[ $word == -* ]]; then
        if [[ ${COMP_WORDS[i + 1]:-} == = ]]; then
          ((i += 2))
        elif _customcheck_option_takes_value "$word"; then
          ((i += 1))
        fi
        continue
      fi
    fi
    if [[ -z $command ]]; then command=$word; else operands+=("$word"); fi
  done

  COMPREPLY=()
  if ((!options_ended)) && [[ -n $option ]] && _customcheck_option_takes_value "$option"; then
    case $option in
      --root) COMPREPLY=($(compgen -d -- "$cur")) && compopt -o filenames 2>/dev/null ;;
      --color) COMPREPLY=($(compgen -W 'auto always never' -- "$cur")) ;;
      --codepage) COMPREPLY=($(compgen -W "$_customcheck_codepages" -- "$cur")) ;;
      --format)
        if [[ $command == check ]]; then
          COMPREPLY=($(compgen -W 'text json sarif' -- "$cur"))
        else
          COMPREPLY=($(compgen -W 'text json' -- "$cur"))
        fi
        ;;
    esac
    return 0
  fi

  if ((!options_ended)) && [[ $cur == -* ]]; then
    local words='--root --codepage --pause --color --quiet --verbose --help --version -q -v -h -V --'
    case $command in
      check) words+=' --strict --format' ;;
      install | plan | show) words+=' --format' ;;
    esac
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
    return 0
  fi

  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W 'install check plan restart show help' -- "$cur"))
    return 0
  fi

  case $command in
    help)
      ((${#operands[@]} == 0)) && COMPREPLY=($(compgen -W 'install check plan restart show' -- "$cur"))
      ;;
    install | check | plan)
      compopt -o filenames 2>/dev/null
      if ((${#operands[@]} == 0)); then
        _customcheck_lists_first "$cur"
      elif ((${#operands[@]} == 1)) && [[ -d ${operands[0]} ]]; then
        # The list file's name inside the package directory, as the export takes it.
        local package=${operands[0]%/} entry
        _customcheck_lists_first "$package/$cur"
        for entry in "${!COMPREPLY[@]}"; do COMPREPLY[entry]=${COMPREPLY[entry]#"$package"/}; done
      fi
      ;;
  esac
  return 0
}

complete -F _customcheck customcheck
