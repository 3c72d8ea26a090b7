"""Checked with mypy --strict against the module (test_types.py): the calls a
script makes type-check, and misuses do not (each `type: ignore[...]` must
meet its error, or --warn-unused-ignores fails). Never run."""
import korvex_ob

block: bytes = korvex_ob.encode("KVX-B20", {"RDP": "0x55"})
hex_file: bytes = korvex_ob.write("KVX-B20", "hex", ["WRP[0]=0"], block=block)
read: korvex_ob.FileBlock = korvex_ob.read("KVX-B20", hex_file, "hex")
findings: list[str] = korvex_ob.check("KVX-B20", read["block"])
report: korvex_ob.PolicyReport = korvex_ob.check_policy("KVX-B20", block, {"valid": True})
names: list[str] = [m["name"] for m in korvex_ob.models()]
try:
    korvex_ob.encode("KVX-Z9")
except korvex_ob.KorvexError as refused:
    code: int = refused.exit_code

korvex_ob.write("KVX-B20", "srec")  # type: ignore[arg-type]
korvex_ob.check("KVX-B20", "AA BE 55 41")  # type: ignore[arg-type]
wrong: str = korvex_ob.encode("KVX-B20")  # type: ignore[assignment]
