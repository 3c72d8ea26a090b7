"""The README's Python example runs as written: in an empty folder with the
line's preset (from korvex-ob show --json, RDP at level 1), for serial 5;
the HEX file it writes must decode with korvex-ob to that preset with the
SDK area at 5 * 0x800."""
import os
import re
import subprocess
import sys
from pathlib import Path

README = Path(__file__).resolve().parents[2] / "README.md"
KORVEX_OB = os.environ["KORVEX_OB"]


def example():
    blocks = re.findall(r"```python\n(.*?)```", README.read_text(encoding="utf-8"), re.S)
    assert len(blocks) == 1, "the README holds one Python example"
    return blocks[0]


def test_the_readme_example_runs_as_written(tmp_path):
    subprocess.run([KORVEX_OB, "write", "KVX-B20", "-o", str(tmp_path / "base.bin"), "--set", "RDP=0x55"], check=True,
                   capture_output=True)
    shown = subprocess.run([KORVEX_OB, "show", "KVX-B20", "--in", str(tmp_path / "base.bin"), "--json"], check=True,
                           capture_output=True, text=True).stdout
    (tmp_path / "line3-preset.json").write_text(shown, encoding="utf-8")
    (tmp_path / "example.py").write_text(example(), encoding="utf-8")
    subprocess.run([sys.executable, "example.py", "5"], cwd=tmp_path, check=True)
    read = subprocess.run([KORVEX_OB, "read", str(tmp_path / "unit-5.hex"), "--model", "KVX-B20"], check=True,
                          capture_output=True, text=True).stdout
    assert "SDK_STRT = 0x00002800" in read and "RDP = 0x55: level 1" in read
    # A unit whose block breaks the policy makes the script fail with the report.
    (tmp_path / "line3-preset.json").write_text(shown.replace('"0x55: level 1, read protection active"',
                                                              '"0xAA: level 0, read protection inactive"', 1))
    failed = subprocess.run([sys.executable, "example.py", "6"], cwd=tmp_path, capture_output=True, text=True)
    assert failed.returncode == 1 and "RDP: holds" in failed.stderr
