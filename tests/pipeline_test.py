#!/usr/bin/env python3
"""korvex-ob in pipelines and on a production line, as a script runs it.

  pipeline_test.py KORVEX_OB

- A table of inputs (every format, a file with findings, a production HEX,
  a file of the wrong model) read by every reading command through a file,
  through a pipe ("-", with and without --format) and as /dev/stdin: the same
  output (the input's name aside), the same exit status. What `write -o -`
  prints, `read -` accepts; merge takes its firmware from a pipe.
- Refusals through a pipe: a .bin's bytes without --format, a .bin that
  starts with ':' read as HEX says so.
- check over a folder of files with one call: its JUnit report read by
  junitparser (one test case per file, one failure per broken rule), its
  --json, its exit status.
- The record of 1,000 units written by 12 writers at once: 1,000 whole
  lines, each parseable, one per unit, with the digests of the file written.
"""
import concurrent.futures
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import zlib

import junitparser

korvex_ob = os.path.abspath(sys.argv[1])
failures = []


def run(*args, stdin=None, cwd=None):
    return subprocess.run([korvex_ob, *args], input=stdin, capture_output=True, cwd=cwd)


def expect(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAIL {what}")


with tempfile.TemporaryDirectory() as work:
    def path(name):
        return os.path.join(work, name)

    # ---- the inputs --------------------------------------------------------
    run("write", "KVX-B20", "-o", path("b20.bin"), "--set", "RDP=0x55")
    run("write", "KVX-B30", "-o", path("b30.hex"), "--set", "BOR_LEV=011")
    with open(path("g10.json"), "wb") as f:
        f.write(run("show", "KVX-G10", "--json", "--schema", "").stdout)
    with open(path("fw.hex"), "w") as f:
        f.write(":020000040800F2\n:0400000001020304F2\n:00000001FF\n")
    run("merge", path("fw.hex"), "KVX-B20", "-o", path("production.hex"), "--set", "RDP=0x55")
    bad = bytearray(open(path("b20.bin"), "rb").read())
    bad[2] = 0x00  # a complement that does not match
    open(path("findings.bin"), "wb").write(bad)
    open(path("reference.bin"), "wb").write(open(path("b20.bin"), "rb").read())
    policy = path("line3.json")
    with open(policy, "w") as f:
        json.dump({"model": "KVX-B20", "valid": True, "fields": {"RDP": "0x55"}}, f)

    inputs = [  # file, format, model
        ("b20.bin", "bin", "KVX-B20"),
        ("b30.hex", "hex", "KVX-B30"),
        ("g10.json", "json", "KVX-G10"),
        ("production.hex", "hex", "KVX-B20"),
        ("findings.bin", "bin", "KVX-B20"),
        ("b30.hex", "hex", "KVX-B20"),  # the wrong model: refused alike
    ]
    commands = [
        lambda name, model: ["read", name, "--model", model, "--json"],
        lambda name, model: ["read", name, "--model", model],
        lambda name, model: ["show", model, "--json", "--schema", "", "--in", name],
        lambda name, model: ["changes", name, "--model", model, "--json"],
        lambda name, model: ["diff", name, path("reference.bin"), "--model", model, "--json"],
        lambda name, model: ["check", name, "--model", model, "--policy", policy, "--json"],
    ]

    def same(result, reference, name):
        """Output and status as the file's, with the input named as it was given."""
        def shown(r, given):
            return (r.returncode, r.stdout.decode().replace(given, "INPUT"), r.stderr.decode().replace(given, "INPUT"))
        return shown(result, name) == reference

    for file, fmt, model in inputs:
        data = open(path(file), "rb").read()
        for command in commands:
            by_file = run(*command(path(file), model))
            reference = (by_file.returncode, by_file.stdout.decode().replace(path(file), "INPUT"),
                         by_file.stderr.decode().replace(path(file), "INPUT"))
            what = " ".join(command(file, model))
            expect(by_file.returncode in (0, 1, 2), f"{what}: exit {by_file.returncode}")
            piped = run(*command("-", model), "--format", fmt, stdin=data)
            expect(same(piped, reference, "standard input"), f"{what} through a pipe with --format {fmt}: "
                   f"{piped.returncode} {piped.stdout[:200]!r} {piped.stderr[:200]!r} against {reference[0]} "
                   f"{reference[1][:200]!r} {reference[2][:200]!r}")
            if fmt != "bin":  # a HEX file and a preset are known by their first byte
                sniffed = run(*command("-", model), stdin=data)
                expect(same(sniffed, reference, "standard input"), f"{what} through a pipe, format by its bytes")
                with open(path(file), "rb") as f:
                    dev = subprocess.run([korvex_ob, *command("/dev/stdin", model)], stdin=f, capture_output=True)
                expect(same(dev, reference, "/dev/stdin"), f"{what} as /dev/stdin: {dev.stderr[:200]!r}")

    # What write -o - prints, read - accepts: the same bytes as a file.
    for fmt in ("bin", "hex"):
        printed = run("write", "KVX-B20", "-o", "-", "--format", fmt, "--set", "BOR_LEV=011").stdout
        run("write", "KVX-B20", "-o", path(f"closure.{fmt}"), "--set", "BOR_LEV=011")
        expect(printed == open(path(f"closure.{fmt}"), "rb").read(), f"write -o - --format {fmt}: other bytes")
        back = run("read", "-", "--model", "KVX-B20", "--json", "--format", fmt, stdin=printed)
        expect(back.returncode == 0 and json.loads(back.stdout)["valid"], f"read - of write -o - ({fmt})")
        written = run("write", "KVX-B20", "--in", "-", "--in-format", fmt, "-o", path(f"again.{fmt}"), stdin=printed)
        expect(written.returncode == 0 and open(path(f"again.{fmt}"), "rb").read() == printed,
               f"write --in - ({fmt}): {written.stderr!r}")
    # merge takes the firmware from a pipe, with --replace too.
    run("merge", path("fw.hex"), "KVX-B20", "-o", path("merged.hex"), "--set", "BOR_EN=1")
    piped = run("merge", "-", "KVX-B20", "-o", path("merged-piped.hex"), "--set", "BOR_EN=1",
                stdin=open(path("fw.hex"), "rb").read())
    expect(piped.returncode == 0 and open(path("merged.hex"), "rb").read() == open(path("merged-piped.hex"), "rb").read(),
           f"merge - : {piped.stderr!r}")
    run("merge", path("production.hex"), "KVX-B20", "--replace", "-o", path("replaced.hex"), "--set", "BOR_EN=1")
    piped = run("merge", "-", "KVX-B20", "--replace", "-o", path("replaced-piped.hex"), "--set", "BOR_EN=1",
                stdin=open(path("production.hex"), "rb").read())
    expect(piped.returncode == 0 and
           open(path("replaced.hex"), "rb").read() == open(path("replaced-piped.hex"), "rb").read(),
           f"merge - --replace: {piped.stderr!r}")
    # convert takes IN from a pipe; the format of IN is the other of OUT's.
    run("convert", path("b30.hex"), path("b30.bin"))
    piped = run("convert", "-", path("b30-piped.bin"), stdin=open(path("b30.hex"), "rb").read())
    expect(piped.returncode == 0 and open(path("b30.bin"), "rb").read() == open(path("b30-piped.bin"), "rb").read(),
           f"convert - OUT.bin: {piped.stderr!r}")

    # ---- refusals through a pipe -------------------------------------------
    refused = run("read", "-", "--model", "KVX-B20", stdin=open(path("b20.bin"), "rb").read())
    expect(refused.returncode == 2 and b"cannot tell the format of standard input: give --format bin, hex, elf or json"
           in refused.stderr, f"a .bin's bytes through a pipe without --format: {refused.stderr!r}")
    colon = bytearray(open(path("b20.bin"), "rb").read())
    colon[0] = ord(":")
    refused = run("read", "-", "--model", "KVX-B20", stdin=bytes(colon))
    expect(refused.returncode == 2 and b"read as Intel HEX, as it starts with ':'; give --format bin if it is a .bin"
           in refused.stderr, f"a .bin that starts with ':': {refused.stderr!r}")
    refused = run("read", "-", "--model", "KVX-B20", "--format", "srec", stdin=b":00000001FF\n")
    expect(refused.returncode == 2 and b"format must be bin, hex, elf or json, not 'srec'" in refused.stderr,
           f"--format srec: {refused.stderr!r}")

    # ---- check over a folder, for CI ---------------------------------------
    units = path("units")
    os.mkdir(units)
    names = []
    for i, rdp in enumerate(["0x55", "0xAA", "0x55", "0xAA"]):
        names.append(f"unit{i}.hex")
        run("write", "KVX-B20", "-o", os.path.join(units, names[-1]), "--set", f"RDP={rdp}")
    with open(os.path.join(units, "broken.hex"), "w") as f:
        f.write("not a HEX file\n")
    names.append("broken.hex")
    report = path("report.xml")
    checked = run("check", *names, "--model", "KVX-B20", "--policy", policy, "--junit", report, cwd=units)
    expect(checked.returncode == 2, f"check with an unreadable file exits {checked.returncode}, not 2")
    expect("2 of 5 files meet" in checked.stdout.decode(), f"check's summary: {checked.stdout[-200:]!r}")
    expect("1 of 2 rules fail (RDP)" in checked.stdout.decode(), "check names the rule that fails")
    xml = junitparser.JUnitXml.fromfile(report)
    suites = list(xml)
    expect(len(suites) == 1 and suites[0].name == policy, f"one test suite, the policy: {[s.name for s in suites]}")
    cases = {case.name: case for case in suites[0]}
    expect(sorted(cases) == sorted(names), f"a test case per file: {sorted(cases)}")
    for name in names:
        results = cases[name].result if name in cases else []
        kinds = [type(r).__name__ for r in results]
        wanted = {"unit0.hex": [], "unit2.hex": [], "unit1.hex": ["Failure"], "unit3.hex": ["Failure"],
                  "broken.hex": ["Error"]}[name]
        expect(kinds == wanted, f"{name}: {kinds}, not {wanted}")
        if kinds == ["Failure"]:
            expect(results[0].type == "RDP" and results[0].message.startswith("RDP: holds '0xAA"),
                   f"{name}'s failure: {results[0].type} {results[0].message}")
    expect((suites[0].tests, suites[0].failures, suites[0].errors) == (5, 2, 1),
           f"the suite's counts: {(suites[0].tests, suites[0].failures, suites[0].errors)}")
    as_json = json.loads(run("check", *names[:4], "--model", "KVX-B20", "--policy", policy, "--json", cwd=units).stdout)
    expect(as_json["schemaVersion"] == 1 and as_json["meets"] is False and
           [f["verdict"] for f in as_json["files"]] == ["meets", "fails", "meets", "fails"] and
           as_json["files"][1]["failed"] == ["RDP"], f"check --json: {as_json}")

    # ---- the policy gate of write and merge ----------------------------------
    gate_record = path("gate.jsonl")
    for command in (["write", "KVX-B20"], ["merge", path("fw.hex"), "KVX-B20"]):
        target = path(f"gated-{command[0]}.hex")
        refused = run(*command, "-o", target, "--policy", policy, "--record", gate_record, "--unit", "SN9")
        expect(refused.returncode == 1 and not os.path.exists(target) and
               b"RDP: holds '0xAA: level 0" in refused.stderr and
               b"do not meet " + policy.encode() + b": 1 of 2 rules fail (RDP); nothing was written" in refused.stderr,
               f"{command[0]} --policy, a breach: {refused.returncode} {refused.stderr!r}")
        passed = run(*command, "-o", target, "--policy", policy, "--set", "RDP=0x55")
        expect(passed.returncode == 0 and os.path.exists(target), f"{command[0]} --policy, met: {passed.stderr!r}")
    refusals = [json.loads(line) for line in open(gate_record, "rb").read().splitlines()]
    expect([(r["command"], r["verdict"], r["failed"], r["unit"]) for r in refusals] ==
           [("write", "refused", "RDP", "SN9"), ("merge", "refused", "RDP", "SN9")], f"the refusals' record: {refusals}")

    # ---- the record of a 1,000-unit run by 12 writers ------------------------
    record = path("line3.jsonl")
    out = path("out")
    os.mkdir(out)

    def writer(unit):
        target = os.path.join(out, f"sn{unit:04d}.hex")
        done = run("write", "KVX-B20", "-o", target, "--set", f"WRP[{unit % 16}]=0", "--record", record,
                   "--unit", f"SN{unit:04d}")
        return done.returncode, done.stderr

    with concurrent.futures.ThreadPoolExecutor(max_workers=12) as pool:
        ends = list(pool.map(writer, range(1000)))
    expect(all(rc == 0 for rc, _ in ends), f"writers failed: {[e for e in ends if e[0] != 0][:3]}")
    lines = open(record, "rb").read().split(b"\n")
    expect(lines[-1] == b"", "the record ends with a line break")
    lines = lines[:-1]
    expect(len(lines) == 1000, f"{len(lines)} lines, not 1000")
    seen = set()
    for line in lines:
        try:
            entry = json.loads(line)
        except ValueError:
            expect(False, f"a line that is no JSON: {line[:120]!r}")
            continue
        seen.add(entry["unit"])
        data = open(os.path.join(out, f"sn{entry['unit'][2:]}.hex"), "rb").read()
        if entry["file"]["sha256"] != hashlib.sha256(data).hexdigest() or \
                entry["file"]["crc32"] != f"0x{zlib.crc32(data):08X}" or entry["file"]["bytes"] != len(data):
            expect(False, f"{entry['unit']}: the digests are not the file's")
        if entry["command"] != "write" or entry["verdict"] != "written" or entry["model"] != "KVX-B20" or \
                not entry["time"].endswith("Z") or not entry["korvexOb"]:
            expect(False, f"{entry['unit']}: {entry}")
    expect(len(seen) == 1000, f"{len(seen)} units recorded, not 1000")

if failures:
    print(f"pipelines: {len(failures)} failed")
    sys.exit(1)
print("pipelines: every input through a pipe as through a file; check's JUnit and JSON; 1000 whole records")
