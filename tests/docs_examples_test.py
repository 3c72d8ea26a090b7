#!/usr/bin/env python3
"""Every example in the docs runs as the docs print it.

  docs_examples_test.py KORVEX_OB_FOLDER DOC...

An example is a block of lines indented by four blanks whose first line
starts with "$ ": each "$ " line is a command, run by bash in one folder
per document (so an example may use what an earlier one made); a command
that ends in <<'EOF' takes the lines up to "EOF" as its input. The lines
after a command, up to the next command, are what it prints (standard
output and standard error as they interleave): they must be exactly that.
A command shown printing nothing must exit 0 (or 1, where it says so in a
comment: "exit 1").

A man page's EXAMPLES section (between .nf and .fi) is run the same way,
each line a command, none of them compared.
"""
import os
import re
import subprocess
import sys
import tempfile

folder, docs = os.path.abspath(sys.argv[1]), sys.argv[2:]
failures = []


def examples_of_markdown(text):
    """[(command, expected output lines or None)] of every example, in order."""
    runs = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        if not lines[i].startswith("    $ "):
            i += 1
            continue
        block = []
        while i < len(lines) and (lines[i].startswith("    ") or lines[i] == ""):
            if lines[i] == "" and (i + 1 >= len(lines) or not lines[i + 1].startswith("    ")):
                break
            block.append(lines[i][4:])
            i += 1
        j = 0
        while j < len(block):
            command = block[j][2:]
            j += 1
            if command.rstrip().endswith("<<'EOF'"):
                while j < len(block) and block[j] != "EOF":
                    command += "\n" + block[j]
                    j += 1
                command += "\nEOF"
                j += 1
            shown = []
            while j < len(block) and not block[j].startswith("$ "):
                shown.append(block[j])
                j += 1
            while shown and shown[-1] == "":
                shown.pop()
            runs.append((command, shown if shown else None))
    return runs


def examples_of_man(text):
    section = re.search(r"^\.SH EXAMPLES\n\.nf\n(.*?)\n\.fi", text, re.S | re.M)
    if not section:
        return []
    return [(line.replace("\\-", "-"), None) for line in section.group(1).split("\n") if line.strip()]


environment = dict(os.environ, PATH=f"{folder}:{os.environ['PATH']}", LC_ALL="C.UTF-8")
total = 0
for doc in docs:
    text = open(doc, encoding="utf-8").read()
    runs = examples_of_man(text) if doc.endswith(".in") or re.search(r"\.\d$", doc) else examples_of_markdown(text)
    if not runs:
        failures.append(f"{doc}: no examples found")
        continue
    with tempfile.TemporaryDirectory() as work:
        for command, shown in runs:
            total += 1
            done = subprocess.run(["bash", "-c", command], cwd=work, env=environment, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
            printed = done.stdout.rstrip("\n").split("\n") if done.stdout else []
            where = f"{os.path.basename(doc)}: $ {command.splitlines()[0]}"
            if shown is not None:
                if printed != shown:
                    failures.append(f"{where}\n  printed:\n    " + "\n    ".join(printed) +
                                    "\n  the doc shows:\n    " + "\n    ".join(shown))
            elif done.returncode not in ((0, 1) if "exit 1" in command else (0,)):
                failures.append(f"{where}: exit {done.returncode}: {done.stdout[-300:]}")

for failure in failures:
    print(f"FAIL {failure}")
if failures:
    print(f"docs examples: {len(failures)} of {total} failed")
    sys.exit(1)
print(f"docs examples: all {total} commands ran as the docs print them")
