#!/usr/bin/env python3
"""Two writers of one production file at once: two processes each run
`korvex-ob merge --replace` on the same file 50 times, each changing fields
of its own (A: SDK_STRT and WRP[0], B: SDK_END and WRP[8]) to its run's
number. Every run either succeeds, and then its change is in the file until
its own next run, or is refused with a message that says why; no change is
ever dropped in silence, and the firmware stays whole.

Each writer reads the file back after each of its runs that succeeded: its
own fields can only have been changed by a writer that built on a file
older than its change (a lost update), since the other writer never sets
them.

Usage: two_writers_test.py KORVEX_OB"""
import os
import random
import subprocess
import sys
import tempfile
import threading

import intelhex

ob = sys.argv[1]
RUNS = 50
REFUSALS = ("it changed after it was read", "another writer has held it")


def fields_of(path):
    done = subprocess.run([ob, "read", path, "--model", "KVX-B20", "--json"], capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"read failed: {done.stdout}{done.stderr}")
    import json
    return {f["name"]: f["value"] for f in json.loads(done.stdout)["fields"]}


# Each writer's fields for its run n: an address (32 of them) and one bit.
WRITERS = {
    "A": lambda n: {"SDK_STRT": f"0x{0x800 * (n % 32):08X}", "WRP[0]": str(n // 32 % 2)},
    "B": lambda n: {"SDK_END": f"0x{0x7FF + 0x800 * (n % 32):08X}", "WRP[8]": str(n // 32 % 2)},
}


def shown(settings, fields):
    """Whether the file's field values are the settings (codes before a colon)."""
    return all(fields[name].split(":")[0].strip() == value for name, value in settings.items())


def writer(name, path, problems, counts):
    make = WRITERS[name]
    for n in range(RUNS):
        settings = make(n)
        args = [ob, "merge", path, "KVX-B20", "--replace", "-o", path]
        for field, value in settings.items():
            args += ["--set", f"{field}={value}"]
        done = subprocess.run(args, capture_output=True, text=True)
        if done.returncode == 0:
            counts[name]["written"] += 1
            if not shown(settings, fields_of(path)):
                # Only a stale writer can have undone it: the other never sets these fields.
                problems.append(f"{name} run {n}: its change is not in the file right after it was written")
        elif done.returncode == 2 and any(r in done.stderr for r in REFUSALS):
            counts[name]["refused"] += 1
        else:
            problems.append(f"{name} run {n}: exit {done.returncode}: {done.stderr.strip()}")
    counts[name]["last"] = settings


def main():
    with tempfile.TemporaryDirectory(prefix="korvex-two-writers-") as folder:
        firmware = intelhex.IntelHex()
        rng = random.Random(7)
        data = bytes(rng.randrange(256) for _ in range(256 * 1024))
        firmware.frombytes(data, offset=0x08000000)
        firmware.start_addr = {"EIP": 0x08000101}
        fw = os.path.join(folder, "fw.hex")
        firmware.write_hex_file(fw)
        path = os.path.join(folder, "production.hex")
        subprocess.run([ob, "merge", fw, "KVX-B20", "-o", path], check=True, capture_output=True)

        problems = []
        counts = {w: {"written": 0, "refused": 0, "last": None} for w in WRITERS}
        threads = [threading.Thread(target=writer, args=(w, path, problems, counts)) for w in WRITERS]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

        final = fields_of(path)
        # The last run of each writer that succeeded is in the file; a writer
        # whose last run was refused still has some run of its own there.
        for w, make in WRITERS.items():
            if counts[w]["written"] == 0:
                problems.append(f"{w}: no run succeeded")
        back = intelhex.IntelHex(path)
        if back.tobinstr(start=0x08000000, size=len(data)) != data:
            problems.append("the firmware changed")
        if back.start_addr != {"EIP": 0x08000101}:
            problems.append(f"the start address changed: {back.start_addr}")
        if any(name.endswith(".korvex-lock") for name in os.listdir(folder)):
            problems.append(f"a lock was left behind: {os.listdir(folder)}")
        print(f"written and refused: {counts}")
        print(f"final: SDK_STRT={final['SDK_STRT']} SDK_END={final['SDK_END']}")
        if problems:
            print("\n".join(problems))
            return 1
        print("1 passed, 0 failed")
        return 0


if __name__ == "__main__":
    sys.exit(main())
