"""The Python module against korvex-ob: the same answers for the same input.

Every case of the shared table (tests/data/family_cases.json, bytes worked
out by hand) is encoded by the module and by korvex-ob; the files each
writes, what each reads of them, and what each finds, changes and checks
must agree, and the table's bytes are the answer key. Intel HEX goes
through python3-intelhex both ways. KORVEX_OB names the korvex-ob to
compare with; KORVEX_FAMILY_CASES the table.
"""
import json
import os
import subprocess
from pathlib import Path

import intelhex
import pytest

import korvex_ob

KORVEX_OB = os.environ["KORVEX_OB"]
CASES = json.loads(Path(os.environ["KORVEX_FAMILY_CASES"]).read_text())["cases"]


def ob(*args, check=True):
    done = subprocess.run([KORVEX_OB, *args], capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError(f"korvex-ob {' '.join(args)}: {done.returncode}: {done.stderr}")
    return done


def settings_of(case):
    return [f"{name}={value}" for name, value in {**case.get("set", {}), **case.get("typed", {})}.items()]


def table_bytes(case):
    return bytes.fromhex(case["bytes"])


def base_of(model):
    return int(next(m for m in korvex_ob.models() if m["name"] == model)["base"], 16)


def case_id(case):
    return f"{case['model']}:{','.join(settings_of(case))}"


@pytest.mark.parametrize("case", CASES, ids=case_id)
def test_each_case_encodes_writes_and_reads_as_korvex_ob_does(case, tmp_path):
    model, settings = case["model"], settings_of(case)
    sets = [arg for s in settings for arg in ("--set", s)]
    if case.get("korvexOb") == "refuses":
        with pytest.raises(korvex_ob.KorvexError) as refused:
            korvex_ob.encode(model, settings)
        done = ob("write", model, "-o", str(tmp_path / "x.bin"), *sets, check=False)
        assert (refused.value.exit_code, done.returncode) == (2, 2)
        assert refused.value.message in done.stderr
        return
    block = korvex_ob.encode(model, settings)
    assert block == table_bytes(case)
    for format in ("bin", "hex"):
        theirs = tmp_path / f"opt.{format}"
        ob("write", model, "-o", str(theirs), *sets)
        ours = korvex_ob.write(model, format, settings)
        assert ours == theirs.read_bytes()
        assert korvex_ob.read(model, ours, format) == {"block": block, "findings": [], "notes": []}
    shown = json.loads(ob("show", model, "--in", str(tmp_path / "opt.bin"), "--json").stdout)
    shown.pop("$schema", None)
    assert korvex_ob.show(model, block) == shown
    changed = json.loads(ob("changes", str(tmp_path / "opt.bin"), "--model", model, "--json").stdout)
    assert korvex_ob.changes(model, block) == {k: changed[k] for k in ("changes", "otherBytes")}


def test_intel_hex_goes_both_ways_through_intelhex(tmp_path):
    model = "KVX-B30"
    block = korvex_ob.encode(model, {"BOR_EN": "1", "SDK_STRT": "0x5000"})
    base = base_of(model)
    (tmp_path / "opt.hex").write_bytes(korvex_ob.write(model, "hex", block=block))
    theirs = intelhex.IntelHex(str(tmp_path / "opt.hex"))
    assert (theirs.minaddr(), theirs.tobinstr(start=base, size=len(block))) == (base, block)
    # A production file made by intelhex: firmware, a start record and an
    # old block; merge replaces the block alone.
    firmware = bytes(range(256)) * 3
    production = intelhex.IntelHex()
    production.frombytes(firmware, offset=0x08000000)
    production.frombytes(korvex_ob.encode(model), offset=base)
    production.start_addr = {"EIP": 0x08000101}
    production.write_hex_file(str(tmp_path / "prod.hex"))
    data = (tmp_path / "prod.hex").read_bytes()
    read = korvex_ob.read(model, data, "hex")
    assert read["block"] == korvex_ob.encode(model) and read["findings"] == [] and len(read["notes"]) == 1
    merged = korvex_ob.merge(model, data, block)
    (tmp_path / "merged.hex").write_bytes(merged)
    again = intelhex.IntelHex(str(tmp_path / "merged.hex"))
    assert again.tobinstr(start=0x08000000, size=len(firmware)) == firmware
    assert again.tobinstr(start=base, size=len(block)) == block
    assert again.start_addr == {"EIP": 0x08000101}
    ob("merge", str(tmp_path / "prod.hex"), model, "--replace", "-o", str(tmp_path / "theirs.hex"),
       "--set", "BOR_EN=1", "--set", "SDK_STRT=0x5000")
    assert merged == (tmp_path / "theirs.hex").read_bytes()


def test_findings_and_policies_are_korvex_ob_s(tmp_path):
    model = "KVX-B20"
    broken = bytearray(korvex_ob.encode(model, {"RDP": "0x55"}))
    broken[12] ^= 0x01  # WRP byte without its complement
    (tmp_path / "broken.bin").write_bytes(broken)
    theirs = json.loads(ob("read", str(tmp_path / "broken.bin"), "--model", model, "--json", check=False).stdout)
    assert korvex_ob.check(model, bytes(broken)) == theirs["problems"] != []
    policy = {"model": model, "valid": True, "fields": {"RDP": "0x55", "WRP[0]": ["0", "1"]}}
    (tmp_path / "policy.json").write_text(json.dumps(policy))
    report = ob("check", str(tmp_path / "broken.bin"), "--model", model, "--policy", str(tmp_path / "policy.json"),
                check=False).stdout.splitlines()
    ours = korvex_ob.check_policy(model, bytes(broken), policy)
    assert (ours["lines"], ours["meets"], ours["failed"]) == (report[:-1], False, 1)
    assert korvex_ob.check_policy(model, bytes(broken), json.dumps(policy)) == ours
    assert korvex_ob.schema(model) == json.loads(ob("schema", model).stdout)
    assert korvex_ob.schema(model, policy=True) == json.loads(ob("schema", model, "--policy").stdout)
    assert korvex_ob.schema() == json.loads(ob("schema").stdout)


def test_elf_firmware_is_read_and_merged_as_korvex_ob_does(tmp_path):
    model = "KVX-B20"
    elf = Path(os.environ["KORVEX_REFUSAL_CASES"]).parent / "elf" / "with-options.elf"
    theirs = json.loads(ob("read", str(elf), "--model", model, "--json").stdout)
    read = korvex_ob.read(model, elf.read_bytes(), "elf")
    assert (read["block"].hex(" ").upper(), read["findings"], read["notes"]) == (
        theirs["bytes"], theirs["problems"], theirs["notes"])
    # merge --replace starts from the firmware's own block.
    block = korvex_ob.encode(model, {"BOR_EN": "0"}, block=read["block"])
    ob("merge", str(elf), model, "--replace", "-o", str(tmp_path / "theirs.hex"), "--set", "BOR_EN=0")
    assert korvex_ob.merge(model, elf.read_bytes(), block) == (tmp_path / "theirs.hex").read_bytes()


@pytest.mark.parametrize("call, words", [
    (lambda: korvex_ob.encode("KVX-Z9"), "unknown model 'KVX-Z9'"),
    (lambda: korvex_ob.encode("KVX-B20", ["RDP=0x33"]), "RDP"),
    (lambda: korvex_ob.encode("KVX-B20", ["BOR_EN=1", "BOR_EN=0"]), "twice"),
    (lambda: korvex_ob.encode("KVX-B20", ["NOPE=1"]), "NOPE"),
    (lambda: korvex_ob.show("KVX-B20", bytes(15)), "16 bytes"),
    (lambda: korvex_ob.encode("KVX-B20", block=bytes(16)), "findings"),
    (lambda: korvex_ob.read("KVX-B20", b":00000001FE\r\n", "hex"), "checksum"),
    (lambda: korvex_ob.check_policy("KVX-B20", korvex_ob.encode("KVX-B20"), {"fields": {"WRP[99]": "0"}}),
     "no field 'WRP[99]'"),
    (lambda: korvex_ob.schema(policy=True), "needs the model"),
])
def test_refusals_raise_with_korvex_ob_s_words_and_exit_status(call, words):
    with pytest.raises(korvex_ob.KorvexError) as refused:
        call()
    assert refused.value.exit_code == 2
    assert words in str(refused.value)


def test_accepted_findings_are_built_on_and_level_2_never():
    block = bytearray(korvex_ob.encode("KVX-B20"))
    block[9] = 0x00  # bits of no field
    rebuilt = korvex_ob.encode("KVX-B20", {"BOR_EN": "1"}, block=bytes(block), accept_findings=True)
    assert rebuilt[1] & 1 == 1 and rebuilt[9] == 0x00
    block[0] = 0xCC
    with pytest.raises(korvex_ob.KorvexError, match="level 2"):
        korvex_ob.encode("KVX-B20", block=bytes(block), accept_findings=True)


REFUSALS = json.loads(Path(os.environ["KORVEX_REFUSAL_CASES"]).read_text())


def refusal_files(folder):
    """The table's files in `folder` (symbolic links are korvex-ob's alone)."""
    for name, spec in REFUSALS["files"].items():
        if isinstance(spec, str):
            (folder / name).write_bytes(spec.encode())
        elif "bin" in spec:
            (folder / name).write_bytes(bytes.fromhex(spec["bin"]))


def script_call(function, arguments, folder):
    """The table's call through the module's own functions ('@NAME': the file)."""
    def arg(key, default=None):
        value = arguments.get(key, default)
        if isinstance(value, str) and value.startswith("@"):
            data = (folder / value[1:]).read_bytes()
            return data.decode() if key == "text" else data
        return value
    model = arguments["model"]
    if function == "merge":
        return korvex_ob.merge(model, arg("data"), arg("bytes"))
    if function == "encode":
        return korvex_ob.encode(model, arg("settings", ()), block=arg("bytes"),
                                accept_findings=bool(arg("acceptFindings")))
    if function == "preset":
        return korvex_ob.read_preset(model, arg("text"))
    if function == "read":
        return korvex_ob.read(model, arg("data"), arg("format"))
    raise AssertionError(f"the table names {function}, which this test does not call")


@pytest.mark.parametrize("case", [c for c in REFUSALS["cases"] if "script" in c], ids=lambda c: c["what"])
def test_refuses_what_the_shared_table_refuses(case, tmp_path):
    refusal_files(tmp_path)
    with pytest.raises(korvex_ob.KorvexError) as refused:
        script_call(case["script"]["function"], case["script"]["arguments"], tmp_path)
    assert refused.value.exit_code == 2
    assert case["script"]["says"] in refused.value.message


def test_a_library_as_python_expects(tmp_path):
    """Bytes of any bytes-like kind, refusals that are ValueErrors and
    pickle, wrong types refused as TypeError, and korvex-ob's version."""
    block = korvex_ob.encode("KVX-B20", {"RDP": "0x55"})
    assert isinstance(block, bytes)
    for given in (block, bytearray(block), memoryview(block), memoryview(b"xx" + block)[2:]):
        assert korvex_ob.check("KVX-B20", given) == []
        assert korvex_ob.encode("KVX-B20", {"BOR_EN": "1"}, block=given) == korvex_ob.encode(
            "KVX-B20", {"RDP": "0x55", "BOR_EN": "1"})
    wrong = [
        (lambda: korvex_ob.check("KVX-B20", 16), "block must be bytes-like (bytes, bytearray, memoryview), not int"),
        (lambda: korvex_ob.read("KVX-B20", "AA BE", "bin"), "data must be bytes-like (bytes, bytearray, memoryview), not str"),
        (lambda: korvex_ob.encode("KVX-B20", "RDP=0x55"), "settings must be a mapping"),
        (lambda: korvex_ob.encode("KVX-B20", 5), "settings must be a mapping"),
    ]
    for call, says in wrong:
        with pytest.raises(TypeError) as refused:
            call()
        assert says in str(refused.value)
    with pytest.raises(ValueError) as refused:
        korvex_ob.encode("KVX-B20", {"RDP": "0x33"})
    import pickle
    again = pickle.loads(pickle.dumps(refused.value))
    assert (type(again), again.message, again.exit_code, str(again)) == (
        korvex_ob.KorvexError, refused.value.message, 2, refused.value.message)
    assert f"korvex-ob {korvex_ob.__version__}\n" == ob("--version").stdout
