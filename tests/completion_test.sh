#!/usr/bin/env bash
# bash completion of korvex-ob through bash's own machinery: the function
# that `complete -p korvex-ob` names is called as bash calls it on TAB.
# Usage: completion_test.sh COMPLETION_FILE [KORVEX_OB_FOLDER]
# (the folder goes first on PATH; without it, the korvex-ob on PATH is used)
set -uo pipefail
completion=$1
[ $# -ge 2 ] && PATH="$2:$PATH"
main=/usr/share/bash-completion/bash_completion
[ -r "$main" ] || { echo "completion: $main missing (the bash-completion package)"; exit 77; }
# shellcheck disable=SC1090
source "$main"
# shellcheck disable=SC1090
source "$completion"

spec=$(complete -p korvex-ob) || { echo "completion: nothing registered for korvex-ob"; exit 1; }
function=$(sed -E 's/.*-F ([^ ]+).*/\1/' <<<"$spec")

# The words offered for a command line typed up to the cursor, sorted.
offered() {
  COMP_LINE=$1
  COMP_POINT=${#COMP_LINE}
  read -ra COMP_WORDS <<<"$COMP_LINE"
  [[ "$COMP_LINE" == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function" korvex-ob "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

failures=0
expect() {  # line, expected words (sorted, blank-separated)
  local got
  got=$(offered "$1")
  if [ "$got" = "$2" ]; then
    echo "ok: '$1' -> $got"
  else
    echo "FAILED: '$1'"
    echo "  expected: $2"
    echo "  got:      $got"
    failures=$((failures + 1))
  fi
}

# The answer key: the model names as `korvex-ob models` lists them.
models=$(korvex-ob models | awk '{print $1}' | sort | tr '\n' ' ')
[ -n "$models" ] || { echo "completion: korvex-ob models listed nothing"; exit 1; }
expect "korvex-ob write KVX-" "$models"
expect "korvex-ob read opt.hex --model KVX-B3" "KVX-B30 KVX-B31 KVX-B32 "
expect "korvex-ob wr" "write "
expect "korvex-ob write KVX-B30 --set BOR" "BOR_EN= BOR_LEV= "
expect "korvex-ob write KVX-B20 --set WRP[1" "WRP[10]= WRP[11]= WRP[12]= WRP[13]= WRP[14]= WRP[15]= WRP[1]= "
expect "korvex-ob read opt.hex --mo" "--model "
expect "korvex-ob write KVX-B20 --format " "bin hex "
expect "korvex-ob write KVX-B20 --in-format " "bin elf hex json "
expect "korvex-ob write KVX-B30 --set BOR_LEV=" "BOR_LEV=000 BOR_LEV=001 BOR_LEV=010 BOR_LEV=011 BOR_LEV=100 BOR_LEV=101 BOR_LEV=110 BOR_LEV=111 "
expect "korvex-ob write KVX-B20 --set RDP=0x5" "RDP=0x55 "
expect "korvex-ob write KVX-B20 --set WRP[3]=" "WRP[3]=0 WRP[3]=1 "
expect "korvex-ob write kvx-b3" "KVX-B30 KVX-B31 KVX-B32 "
expect "korvex-ob write kvx-b30 --set BOR_" "BOR_EN= BOR_LEV= "
expect "korvex-ob read opt.hex --model kvx-b3" "KVX-B30 KVX-B31 KVX-B32 "
expect "korvex-ob schema KVX-B3" "KVX-B30 KVX-B31 KVX-B32 "
expect "korvex-ob check a.hex --model KVX-B20 --format " "bin elf hex json "
expect "korvex-ob convert fw.bin fw.hex --base " " "  # an address: nothing to offer
# Files where a command takes one: in a folder of two files.
here=$(mktemp -d)
trap 'rm -rf "$here"' EXIT
touch "$here/old.hex" "$here/line3.json"
cd "$here" || exit 1
expect "korvex-ob changes new.hex --model KVX-B20 --base ol" "old.hex "
expect "korvex-ob check a.hex --model KVX-B20 --policy li" "line3.json "
expect "korvex-ob write KVX-B20 -o x.hex --record li" "line3.json "
[ "$failures" -eq 0 ] || { echo "completion: $failures failed"; exit 1; }
