#!/usr/bin/env python3
"""The presets' JSON Schemas (korvex-ob schema) against korvex-ob itself,
validated by python3-jsonschema: every model's `show --json` is valid under
its own schema and under the schema of all models, a table of broken
presets is refused by the schema and by `korvex-ob write --in` alike, and a
table of policies is taken or refused by the policy schema as `korvex-ob
check` takes it or calls it a bad policy.

Usage: schema_test.py KORVEX_OB"""
import copy
import json
import os
import subprocess
import sys
import tempfile

import jsonschema

ob = sys.argv[1]
failures = []


def run(*args):
    return subprocess.run([ob, *args], capture_output=True, text=True)


def korvex_json(*args):
    done = run(*args)
    if done.returncode != 0:
        sys.exit(f"korvex-ob {' '.join(args)} failed: {done.stderr}")
    return json.loads(done.stdout)


def valid(schema, instance):
    return jsonschema.Draft202012Validator(schema).is_valid(instance)


def field(preset, name):
    return next(f for f in preset["fields"] if f["name"] == name)


every = korvex_json("schema")
jsonschema.Draft202012Validator.check_schema(every)
models = [m["name"] for m in korvex_json("models", "--json")]
for model in models:
    own = korvex_json("schema", model)
    jsonschema.Draft202012Validator.check_schema(own)
    shown = korvex_json("show", model, "--json")
    for name, schema in (("its own", own), ("all models'", every)):
        if not valid(schema, shown):
            failures.append(f"{model}: show --json is not valid under {name} schema")

# Broken presets of KVX-B20: each is refused by the schema and by korvex-ob.
b20 = korvex_json("show", "KVX-B20", "--json")
g10 = korvex_json("show", "KVX-G10", "--json")


def broken(change):
    preset = copy.deepcopy(b20)
    change(preset)
    return preset


cases = {
    "an unknown field": lambda p: p["fields"].append({"name": "WRP[99]", "value": "0"}),
    "a value of another field": lambda p: field(p, "RDP").update(value="1: BOR Enable"),
    "a value of another model": lambda p: field(p, "nBOOT1").update(
        value=field(g10, "nBOOT1_BOOT0")["options"][1]),
    "a value of the wrong type": lambda p: field(p, "RDP").update(value=85),
    "fields that are not a list": lambda p: p.update(fields={"RDP": "0x55"}),
    "no bytes": lambda p: p.pop("bytes"),
    "a byte too few": lambda p: p.update(bytes=p["bytes"][:-3]),
    "bytes that are not hex": lambda p: p.update(bytes=p["bytes"].replace("AA", "GG", 1)),
}
with tempfile.TemporaryDirectory() as work:
    for what, change in cases.items():
        preset = broken(change)
        path = os.path.join(work, "broken.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(preset, f, ensure_ascii=False)
        if valid(korvex_json("schema", "KVX-B20"), preset) or valid(every, preset):
            failures.append(f"{what}: the schema takes it")
        done = run("write", "KVX-B20", "--in", path, "-o", os.path.join(work, "out.bin"))
        if done.returncode != 2:
            failures.append(f"{what}: korvex-ob write --in exits {done.returncode}, not 2 ({done.stderr.strip()})")
    # And the forms a person types that both take: a code for a text.
    preset = broken(lambda p: field(p, "RDP").update(value="0x55"))
    path = os.path.join(work, "coded.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(preset, f)
    if not valid(every, preset):
        failures.append("a code for a text: the schema refuses it")
    if run("write", "KVX-B20", "--in", path, "-o", os.path.join(work, "out.bin")).returncode != 0:
        failures.append("a code for a text: korvex-ob refuses it")

# Policies: the schema of KVX-B20's takes what `check` takes, and refuses
# what it calls a bad policy (exit 2).
policy_schema = korvex_json("schema", "KVX-B20", "--policy")
jsonschema.Draft202012Validator.check_schema(policy_schema)
policies = {
    '{"model": "KVX-B20", "valid": true, "fields": {"RDP": "0x55", "BOR_LEV": ["011", "100"]}}': True,
    '{"fields": {"WRP[0]": "0: Write Protection"}}': True,
    '{"valid": true}': True,
    '{"fields": {"WRP[99]": "0"}}': False,
    '{"fields": {"RDP": "1: BOR Enable"}}': False,
    '{"fields": {"RDP": []}}': False,
    '{"feilds": {"RDP": "0x55"}}': False,
    '{"model": "KVX-G10", "fields": {"RDP": "0x55"}}': False,
    '{"valid": false}': False,
}
with tempfile.TemporaryDirectory() as work:
    target = os.path.join(work, "b20.bin")
    run("write", "KVX-B20", "-o", target)
    for text, good in policies.items():
        path = os.path.join(work, "policy.json")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        if valid(policy_schema, json.loads(text)) != good:
            failures.append(f"policy {text}: the schema {'refuses' if good else 'takes'} it")
        status = run("check", target, "--model", "KVX-B20", "--policy", path).returncode
        if (status != 2) != good:
            failures.append(f"policy {text}: korvex-ob check exits {status}")

for f in failures:
    print("FAIL", f)
print(f"schemas: {len(models)} models, {len(cases)} broken presets, {len(policies)} policies: " + ("all as meant" if not failures else "FAILED"))
sys.exit(1 if failures else 0)
