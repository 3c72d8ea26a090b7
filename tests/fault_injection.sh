#!/usr/bin/env bash
# Faults injected into korvex-ob's system calls (strace -e inject): a failed
# write, flush, link, rename or close at several points, for write, convert
# both ways and merge. Whatever fails, the target holds either its old bytes
# or the complete new ones (the new ones only when the command succeeded or
# when only standard output failed), no other file is left in the folder,
# and the exit status is 0 or 2, never a crash.
# Usage: fault_injection.sh KORVEX_OB
set -uo pipefail
ob=$1
command -v strace >/dev/null || { echo "strace is not installed; scripts/setup installs it"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$ob" write KVX-B20 -o ref.hex --set RDP=0x55 >/dev/null || exit 1
"$ob" write KVX-B20 -o ref.bin --set RDP=0x55 >/dev/null || exit 1
head -c 300000 /dev/urandom > fw.bin
"$ob" convert fw.bin fw.hex --base 0x08000000 >/dev/null || exit 1
"$ob" convert fw.bin ref-fw.hex --base 0x08000000 >/dev/null || exit 1
cp fw.bin ref-fw.bin
"$ob" merge fw.hex KVX-B20 -o ref-prod.hex >/dev/null || exit 1
mkdir out

# name | target | command (the target is out/TARGET)
jobs=(
  "write-hex|opt.hex|write KVX-B20 -o out/opt.hex --set RDP=0x55|ref.hex"
  "write-bin|opt.bin|write KVX-B20 -o out/opt.bin --set RDP=0x55|ref.bin"
  "bin-to-hex|fw.hex|convert fw.bin out/fw.hex --base 0x08000000|ref-fw.hex"
  "hex-to-bin|fw.bin|convert fw.hex out/fw.bin|ref-fw.bin"
  "merge|prod.hex|merge fw.hex KVX-B20 -o out/prod.hex|ref-prod.hex"
)
# The dynamic loader opens and closes the shared libraries before korvex-ob
# runs: its calls (those of a run that opens no file, on descriptors from 3
# up; korvex-ob closes standard output itself at the end) come first.
loader_calls() {
  strace -qq -o calls.txt -e trace="$1" "$ob" --version >/dev/null
  grep -cE "^$1\((AT_FDCWD|[3-9]|[1-9][0-9])" calls.txt
}
opens=$(loader_calls openat) closes=$(loader_calls close)
faults=(
  "write:error=ENOSPC:when=1" "write:error=ENOSPC:when=2" "write:error=EIO:when=3" "write:error=EIO:when=4"
  "fdatasync,fsync:error=EIO" "linkat:error=EIO" "rename,renameat,renameat2:error=EXDEV"
  "close:error=EIO:when=$((closes + 2))" "close:error=EIO:when=$((closes + 3))"
  "openat:error=EMFILE:when=$((opens + 2))"
)
failures=0
checked=0
for job in "${jobs[@]}"; do
  IFS='|' read -r name target args ref <<<"$job"
  for fault in "${faults[@]}"; do
    printf 'old contents\n' > "out/$target"
    # shellcheck disable=SC2086
    strace -f -qq -o /dev/null -e trace="${fault%%:*}" -e inject="$fault" "$ob" $args >stdout.txt 2>stderr.txt
    status=$?
    checked=$((checked + 1))
    left=$(ls -A out)
    problem=""
    if [ "$status" -ne 0 ] && [ "$status" -ne 2 ]; then problem="exit status $status"
    elif [ "$left" != "$target" ]; then problem="the folder holds: $(echo $left)"
    elif [ "$status" -eq 0 ] && ! cmp -s "out/$target" "$ref"; then problem="exit 0 but the file is not the new one"
    elif [ "$status" -eq 2 ] && ! cmp -s "out/$target" "$ref" && [ "$(cat "out/$target")" != "old contents" ]; then
      problem="the file is neither the old one nor the new one"
    elif [ "$status" -eq 2 ] && cmp -s "out/$target" "$ref" && ! grep -q "standard output" stderr.txt; then
      problem="exit 2 and the file replaced, but the error was not about standard output: $(cat stderr.txt)"
    elif [ "$status" -eq 2 ] && [ ! -s stderr.txt ]; then problem="exit 2 without a message"
    elif [ "$status" -eq 2 ] && grep -qE 'fw\.hex:[0-9]+:' stderr.txt; then
      problem="a failure of the output told as a line of the input: $(cat stderr.txt)"
    fi
    if [ -n "$problem" ]; then
      echo "FAIL $name with $fault: $problem"
      failures=$((failures + 1))
    fi
    rm -f out/* out/.[!.]* 2>/dev/null
  done
done
# The order of the calls: the data reaches the disk before the new file
# takes the target's name, and the folder after.
printf 'old contents\n' > out/opt.hex
strace -f -qq -o trace.txt -e trace=fdatasync,fsync,rename,renameat,renameat2 "$ob" write KVX-B20 -o out/opt.hex >/dev/null 2>&1
order=$(sed -n 's/^[0-9]* *\(fdatasync\|fsync\|rename[a-z0-9]*\)(.*/\1/p' trace.txt | tr '\n' ' ')
checked=$((checked + 1))
case "$order" in
  "fdatasync rename"*" fsync "|"fdatasync rename"*" fsync") ;;
  *) echo "FAIL the calls came in the order: $order (expected fdatasync, rename, fsync)"; failures=$((failures + 1)) ;;
esac
rm -f out/* out/.[!.]* 2>/dev/null

# Memory runs out: records in random order need memory in proportion to
# them. A limit the job cannot live with ends in "out of memory", exit 2,
# and no file, never an abort.
python3 - <<'PY'
import random
def rec(count, offset, kind, data):
    b = bytes([count, offset >> 8, offset & 255, kind]) + data
    return ":" + (b + bytes([(-sum(b)) & 255])).hex().upper() + "\n"
n = 200000
order = list(range(n))
random.seed(2)
random.shuffle(order)
with open("shuffled.hex", "w") as f:
    for i in order:
        a = 0x08000000 + i
        f.write(rec(2, 0, 4, (a >> 16).to_bytes(2, "big")) + rec(1, a & 0xFFFF, 0, bytes([i & 255])))
    f.write(rec(0, 0, 1, b""))
PY
(ulimit -v 12000; "$ob" convert shuffled.hex out/shuffled.bin >stdout.txt 2>stderr.txt)
status=$?
checked=$((checked + 1))
if [ "$status" -ne 2 ] || [ "$(cat stderr.txt)" != "korvex-ob: out of memory" ] || [ -n "$(ls -A out)" ]; then
  echo "FAIL out of memory: exit $status, stderr '$(cat stderr.txt)', folder: $(ls -A out)"
  failures=$((failures + 1))
fi

echo "$checked injected faults, $failures failed"
[ "$failures" -eq 0 ]
