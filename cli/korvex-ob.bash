# bash completion for korvex-ob: commands, options, model names and files.
_korvex_ob() {
  local cur prev words cword
  _init_completion || return
  local commands="models show write read convert merge diff"
  local models="KVX-A10 KVX-A11 KVX-A20 KVX-A21 KVX-A30 KVX-B10 KVX-B11 KVX-B12 KVX-B13 KVX-B20 KVX-B21 KVX-B30 KVX-B31 KVX-B32 KVX-B40 KVX-B41 KVX-D10 KVX-E10 KVX-E11 KVX-E20 KVX-G10"
  if [ "$cword" -eq 1 ]; then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi
  case "$prev" in
    --model) COMPREPLY=($(compgen -W "$models" -- "$cur")); return ;;
    --format) COMPREPLY=($(compgen -W "bin hex" -- "$cur")); return ;;
    -o|--out|--in) _filedir; return ;;
    --set|--base|--fill) return ;;
  esac
  local command=${words[1]} options
  case "$command" in
    models) options="--json --help" ;;
    show) options="--in --json --help" ;;
    write) options="-o --out --format --in --set --help" ;;
    read) options="--model --json --help" ;;
    convert) options="--base --fill --help" ;;
    merge) options="-o --out --in --set --help" ;;
    diff) options="--model --help" ;;
  esac
  if [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ "$command" =~ ^(show|write)$ && "$cword" -eq 2 ]] || [[ "$command" == merge && "$cword" -eq 3 ]]; then
    COMPREPLY=($(compgen -W "$models" -- "$cur"))
  else
    _filedir
  fi
}
complete -F _korvex_ob korvex-ob
