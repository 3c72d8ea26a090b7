# bash completion for korvex-ob: commands, options, model and field names,
# files. The words come from korvex-ob itself (korvex-ob __complete ...), so
# they are always those of the installed version.
_korvex_ob() {
  local cur prev words cword
  _init_completion || return
  local program=${words[0]}
  _korvex_ob_words() { "$program" __complete "$@" 2>/dev/null; }

  if [ "$cword" -eq 1 ]; then
    COMPREPLY=($(compgen -W "$(_korvex_ob_words commands) --help --version" -- "$cur"))
    return
  fi
  local command=${words[1]}
  # The model named on the line: the argument after show/write, the second
  # after merge, or the value of --model.
  local model="" i
  case "$command" in
    show|write) [ "$cword" -gt 2 ] && model=${words[2]} ;;
    merge) [ "$cword" -gt 3 ] && model=${words[3]} ;;
  esac
  for ((i = 2; i < cword; i++)); do
    [ "${words[i]}" = --model ] && model=${words[i + 1]}
  done

  case "$prev" in
    --model) COMPREPLY=($(compgen -W "$(_korvex_ob_words models)" -- "$cur")); return ;;
    --format) COMPREPLY=($(compgen -W "bin hex" -- "$cur")); return ;;
    -o|--out|--in) _filedir; return ;;
    --set)
      # FIELD= for each field of the model; the value is typed after it.
      local fields
      fields=$(_korvex_ob_words fields "$model" | sed 's/$/=/')
      compopt -o nospace 2>/dev/null
      COMPREPLY=($(compgen -W "$fields" -- "$cur"))
      return ;;
    --base|--fill) return ;;
  esac
  if [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "$(_korvex_ob_words options "$command")" -- "$cur"))
  elif [[ "$command" =~ ^(show|write)$ && "$cword" -eq 2 ]] || [[ "$command" == merge && "$cword" -eq 3 ]]; then
    COMPREPLY=($(compgen -W "$(_korvex_ob_words models)" -- "$cur"))
  else
    _filedir
  fi
}
complete -F _korvex_ob korvex-ob
