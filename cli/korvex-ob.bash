# bash completion for korvex-ob: commands, options, model names (typed in
# any case), field names and their values, formats, files. The words come
# from korvex-ob itself (korvex-ob __complete ...), so they are always those
# of the installed version.
_korvex_ob() {
  local cur prev words cword
  # FIELD=VALUE stays one word.
  _init_completion -n = || return
  local program=${words[0]}
  _korvex_ob_words() { "$program" __complete "$@" 2>/dev/null; }
  # The models whose names start with the word typed, in any case.
  _korvex_ob_models() {
    local model typed=${cur,,}
    COMPREPLY=()
    for model in $(_korvex_ob_words models); do
      [[ "${model,,}" == "$typed"* ]] && COMPREPLY+=("$model")
    done
  }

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
    --model) _korvex_ob_models; return ;;
    --format)
      # What write and convert write; what the others read.
      case "$command" in
        write|convert) COMPREPLY=($(compgen -W "bin hex" -- "$cur")) ;;
        *) COMPREPLY=($(compgen -W "bin hex elf json" -- "$cur")) ;;
      esac
      return ;;
    --in-format) COMPREPLY=($(compgen -W "bin hex elf json" -- "$cur")); return ;;
    -o|--out|--in|--policy|--junit|--record) _filedir; return ;;
    --base)
      # changes --base names a file; convert --base an address.
      [ "$command" = changes ] && _filedir
      return ;;
    --set)
      local fields
      if [[ "$cur" == *=* ]]; then
        # FIELD= typed: the field's values.
        local field=${cur%%=*}
        fields=$(_korvex_ob_words values "$model" "$field" | sed "s/^/$field=/")
      else
        # FIELD= for each field of the model; the value is typed after it.
        fields=$(_korvex_ob_words fields "$model" | sed 's/$/=/')
        compopt -o nospace 2>/dev/null
      fi
      local IFS=$'\n'
      COMPREPLY=($(compgen -W "$fields" -- "$cur"))
      return ;;
    --fill|--from|--length|--unit|--schema) return ;;
  esac
  if [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "$(_korvex_ob_words options "$command")" -- "$cur"))
  elif [[ "$command" =~ ^(show|write|schema)$ && "$cword" -eq 2 ]] || [[ "$command" == merge && "$cword" -eq 3 ]]; then
    _korvex_ob_models
  else
    _filedir
  fi
}
complete -F _korvex_ob korvex-ob
