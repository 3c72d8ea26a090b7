#!/usr/bin/env bash
# The Python module as pip installs it: a virtual environment (with the
# system's site packages, for Debian's setuptools, pybind11 and pytest),
# `pip install --no-build-isolation --no-index` of the source tree (offline;
# pyproject.toml and setup.py), then the module's own tests run against the
# installed module from outside the tree, and its version and metadata.
# Usage: python_venv_test.sh KORVEX_OB
set -euo pipefail
ob=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work" "$root"/*.egg-info' EXIT
/usr/bin/python3 -m venv --system-site-packages "$work/env"
"$work/env/bin/pip" install --quiet --no-build-isolation --no-index --no-cache-dir "$root"
cd "$work"
installed=$(env -u PYTHONPATH "$work/env/bin/python" -c 'import korvex_ob; print(korvex_ob.__file__)')
case "$installed" in
  "$work/env/lib/"*) ;;
  *) echo "python venv: korvex_ob came from $installed, not the environment"; exit 1 ;;
esac
meta=$(env -u PYTHONPATH "$work/env/bin/python" -c 'import importlib.metadata as m, korvex_ob; print(m.version("korvex-ob"), korvex_ob.__version__)')
read -r dist module <<<"$meta"
[ "$dist" = "$module" ] && [ "korvex-ob $module" = "$("$ob" --version)" ] ||
  { echo "python venv: versions differ: package $dist, module $module, $("$ob" --version)"; exit 1; }
env -u PYTHONPATH KORVEX_OB="$ob" KORVEX_FAMILY_CASES="$root/tests/data/family_cases.json" \
  KORVEX_REFUSAL_CASES="$root/tests/data/refusal_cases.json" PYTHONDONTWRITEBYTECODE=1 \
  "$work/env/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests"
echo "python venv: korvex-ob $module installed by pip, its tests pass"
