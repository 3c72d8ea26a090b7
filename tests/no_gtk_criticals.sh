#!/usr/bin/env bash
# Runs a GUI program and fails when GTK or GLib logged a critical message,
# even if the program itself passed: such a message means a call that GTK
# refused, which wx does not report.
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" 2> >(tee "$log" >&2)
status=$?
wait
if grep -q -- "-CRITICAL \*\*" "$log"; then
  echo "GTK or GLib logged a critical message (above)" >&2
  exit 1
fi
exit $status
