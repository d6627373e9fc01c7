#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Checks the bash completion and the manual page's synopsis against the tool's table of
verbs, as its usage text shows it: the same verbs, plutil spellings, fixed arguments and
options, so that neither can drift from what the tool takes.

usage: table.py PROGRAM SOURCE_FOLDER
"""
import re
import subprocess
import sys

program, source = sys.argv[1], sys.argv[2]
usage = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
lines = [re.sub(r"^usage: ", "", line.strip()) for line in usage.splitlines()
         if re.match(r"^(usage: )?\s*proplist ", line.strip())]
verbs = {}
for line in lines:
    words = line.split()
    verb = words[1].strip("[]")
    verbs[verb] = {"line": line, "options": re.findall(r"\[(-\w+)", line)}
plutil = re.search(r"plutil's spelling works too:((?: -\w+)+)", usage).group(1).split()
failures = []


def check(what, got, wanted):
    if got != wanted:
        failures.append(f"{what}: {got!r}, the table has {wanted!r}")


# --- The manual page's synopsis, rendered as text ---
page = open(f"{source}/packaging/proplist.1.in").read()
synopsis = page[page.index(".SH SYNOPSIS\n"):page.index(".SH DESCRIPTION")].splitlines()[1:]
rendered, current = [], []
for line in synopsis + [".br"]:
    if line == ".br":
        rendered.append(" ".join(current))
        current = []
        continue
    macro, _, rest = line.partition(" ")
    words = rest.replace("\\-", "-").split()
    # .B and .I join their words with spaces; the alternating macros join them without.
    current.append(" ".join(words) if macro in (".B", ".I") else "".join(words))
check("the manual page's synopsis", rendered, lines)
check("the manual page's plutil spellings",
      [w for w in re.findall(r"^\.BR (\\-\w+) ,?$", page, re.M)], [w.replace("-", "\\-", 1)
                                                                   for w in plutil])

# --- The bash completion ---
completion = open(f"{source}/cli/proplist.bash-completion").read()
check("the completion's verbs",
      re.search(r'local verbs="([^"]*)"', completion).group(1).split(), list(verbs))
check("the completion's plutil spellings",
      re.search(r'local plutil_verbs="([^"]*)"', completion).group(1).split(), plutil)
for verb, row in verbs.items():
    found = re.search(rf'^\s+{verb}\) options="([^"]*)" ;;$', completion, re.M)
    if not found:
        failures.append(f"the completion has no options for {verb}")
        continue
    check(f"the completion's options of {verb}", found.group(1).split(), row["options"])

for failure in failures:
    print(f"FAIL {failure}")
print("the completion and the manual page agree with the table" if not failures else "")
sys.exit(1 if failures else 0)
