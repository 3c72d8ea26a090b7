"""The module's types as a script's checker sees them: mypy --strict on
typed_use.py and on the module itself, taken from where the tests import
it (on MYPYPATH, so that its own errors are reported too)."""
import os
import subprocess
import sys
from pathlib import Path

import korvex_ob


def test_a_typed_script_checks_and_its_misuses_do_not(tmp_path):
    used = Path(__file__).with_name("typed_use.py")
    site = str(Path(korvex_ob.__file__).resolve().parents[1])
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    # An installed module is found by mypy itself (which refuses a
    # site-packages folder on MYPYPATH); the build tree's module is checked too.
    if not site.endswith(("site-packages", "dist-packages")):
        env["MYPYPATH"] = site
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--warn-unused-ignores", "--no-incremental",
                           "--cache-dir", str(tmp_path), str(used)], capture_output=True, text=True, env=env)
    assert done.returncode == 0, done.stdout + done.stderr
