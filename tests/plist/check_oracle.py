#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""The judge of proplist::Check against two validators: Python's plistlib and xmllint.

    check_oracle.py PLIST_CHECK SCRATCH_FOLDER [MIXES] [SEED]

Documents are made from a table of fragments (values, declarations, markup), each alone and
in random mixes of several, and written as files. For each one:

- what xmllint or plistlib refuses, the judge refuses;
- what both take, the judge takes, unless the fragments that make it include one the judge
  refuses on purpose (marked "stricter" below, with the words its message holds): rules of the
  format that those two readers do not enforce;
- the first problem of a document made of one faulty fragment is on the fragment's line.

plistlib only reads files that start with "<?xml" or "<plist"; for other files only
xmllint's verdict counts.
"""
import json
import os
import plistlib
import random
import shutil
import subprocess
import sys

CHECK, SCRATCH = sys.argv[1:3]
MIXES = int(sys.argv[3]) if len(sys.argv) > 3 else 150
SEED = int(sys.argv[4]) if len(sys.argv) > 4 else 20240305
failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what[:2000], file=sys.stderr)


OK = "ok"
BAD = "bad"

# Values in a dictionary, under a key of their own: (verdict, fragment, words of the judge's
# message for a stricter one).
VALUES = [
    (OK, "<string>x</string>"),
    (OK, "<string/>"),
    (OK, "<string>a &lt; b &amp; &#233; &#x1F600; &quot;&apos;&gt;</string>"),
    (OK, "<string><![CDATA[<&>]]></string>"),
    (OK, '<string xml:space="preserve"> x </string>'),
    (OK, "<string>caf\u00e9 \u4e2d</string>"),
    (OK, "<integer>42</integer>"),
    (OK, "<integer>-9223372036854775808</integer>"),
    (OK, "<integer>18446744073709551615</integer>"),
    (OK, "<integer> 7 </integer>"),
    (OK, "<integer>+5</integer>"),
    (OK, "<integer>0x1F</integer>"),
    (OK, "<integer>0XfFfFfFfFfFfFfFfF</integer>"),
    (OK, "<integer>007</integer>"),
    (OK, "<integer>4<!-- c -->2</integer>"),
    (OK, "<integer>&#52;2</integer>"),
    (OK, "<real>1.5</real>"),
    (OK, "<real>-0.0</real>"),
    (OK, "<real>1e+20</real>"),
    (OK, "<real>.5</real>"),
    (OK, "<real>5.</real>"),
    (OK, "<real>nan</real>"),
    (OK, "<real>-inf</real>"),
    (OK, "<real>Infinity</real>"),
    (OK, "<real>1E5</real>"),
    (OK, "<real>\n1.5\n</real>"),
    (OK, "<date>2024-03-05T14:07:09Z</date>"),
    (OK, "<date>2024-02-29T23:59:59Z</date>"),
    (OK, "<date>2024-03-05Z</date>"),
    (OK, "<date>2024-03-05T14Z</date>"),
    (OK, "<date>0001-01-01T00:00:00Z</date>"),
    (OK, "<data>SGVsbG8=</data>"),
    (OK, "<data></data>"),
    (OK, "<data>\n\tSGVs\n\tbG8=\n</data>"),
    (OK, "<true/>"),
    (OK, "<false></false>"),
    (OK, "<dict/>"),
    (OK, "<array><integer>1</integer><dict><key>a</key><true/></dict><array/></array>"),
    (OK, "<dict><!-- c --><key>a</key><?pi x?><string>b</string></dict>"),
    (BAD, "<integer>42xy</integer>"),
    (BAD, "<integer></integer>"),
    (BAD, "<integer>-0x5</integer>"),
    (BAD, "<integer>1.5</integer>"),
    (BAD, "<real>0x1p3</real>"),
    (BAD, "<real></real>"),
    (BAD, "<real>1,5</real>"),
    (BAD, "<real>nan(0x1)</real>"),
    (BAD, "<date>2024-13-01T00:00:00Z</date>"),
    (BAD, "<date>2023-02-29T00:00:00Z</date>"),
    (BAD, "<date>2024-03-05T14:07:09.5Z</date>"),
    (BAD, "<date>2024-03-05T14:07:09</date>"),
    (BAD, "<date> 2024-03-05T14:07:09Z</date>"),
    (BAD, "<date>2024Z</date>"),
    (BAD, "<data>SGVsbG8</data>"),
    (BAD, "<data>S</data>"),
    (BAD, "<string>&amp b</string>"),
    (BAD, "<string>&#0;</string>"),
    (BAD, "<string>&#xD800;</string>"),
    (BAD, "<string>\x01</string>"),
    (BAD, "<string>a < b</string>"),
    (BAD, "<string>a & b</string>"),
    (BAD, "<@VAR@/>"),
    (BAD, '<string ="x">b</string>'),
    (BAD, "<string a=x>b</string>"),
    (BAD, '<string a="1" a="2">b</string>'),
    (BAD, '<string a="1"b="2">b</string>'),
    (BAD, '<string a="<">b</string>'),
    (BAD, "<string>b</integer>"),
    (BAD, "<!-- a -- b --><string/>"),
    (BAD, "<string>]]></string>"),
    (BAD, "<1a/>"),
    (BAD, "<string>x<?xml version='1.0'?></string>"),
    (BAD, "<string><![CDATA[x</string>"),
    (BAD, "<array><key>a</key><string/></array>"),
    ("stricter", "<integer>1_000</integer>", "base-10"),
    ("stricter", "<integer>18446744073709551616</integer>", "beyond 64 bits"),
    ("stricter", "<integer>-9223372036854775809</integer>", "beyond 64 bits"),
    ("stricter", "<real>1_0</real>", "not a decimal number"),
    ("stricter", "<data>SG*Vs bG8=</data>", "not base64"),
    ("stricter", "<data>SGk=SGk=</data>", "after"),
    ("stricter", "<true>x</true>", "always empty"),
    ("stricter", "<true> </true>", "always empty"),
    ("stricter", "<false><!-- c --></false>", "always empty"),
    ("stricter", "<uid>1</uid>", "Unknown element"),
    ("stricter", "<date>2024-03-05T10:00:00Zjunk</date>", "not YYYY-MM-DD"),
    ("stricter", "<date>2024-03-05T10:00:00Z </date>", "not YYYY-MM-DD"),
    ("stricter", "x<string/>", "inside <dict>"),
    # Undefined, but with a DOCTYPE that names an external subset XML leaves that to validity.
    ("stricter", "<string>a &foo; b</string>", "Undefined entity"),
    ("stricter", "<string>a<b/></string>", "holds text only"),
]

# An unclosed CDATA section would swallow the fragments after it, to a good document.
MIXABLE = [value for value in VALUES if "<![CDATA[x" not in value[1]]

HEAD = ('<?xml version="1.0" encoding="UTF-8"?>\n'
        '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
        '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n'
        '<plist version="1.0">\n<dict>\n')
TAIL = "</dict>\n</plist>\n"
BODY = "\t<key>k</key>\n\t<string>v</string>\n"

# Whole documents whose prolog, root or end is the fragment.
DOCUMENTS = [
    (OK, HEAD + BODY + TAIL),
    (OK, '<plist version="1.0">\n<dict>\n' + BODY + TAIL),
    (OK, "\ufeff" + HEAD + BODY + TAIL),
    (OK, (HEAD + BODY + TAIL).replace("\n", "\r\n")),
    (OK, (HEAD + BODY + TAIL).replace("\n", "\r")),
    (OK, "<?xml version='1.0' encoding='utf-8' standalone=\"no\" ?>\n<plist><dict/></plist>"),
    (OK, '<?xml version="1.0"?>\n<!-- c -->\n<?pi x?>\n<plist><dict/></plist>\n<!-- after -->\n'),
    (OK, '<?xml version="1.0"?>\n<!DOCTYPE plist [\n  <!ELEMENT plist ANY>\n  <!-- ] -->\n]>\n'
         "<plist><dict/></plist>"),
    (OK, '<?xml version="1.0"?>\n<plist version="1.0">\n<array><string>a</string></array>\n</plist>'),
    (OK, '<?xml version="1.0"?>\n<plist><string>only</string></plist>'),
    (OK, '<?xml version="1.0"?>\n<plist><integer>5</integer></plist>'),
    (BAD, '<?xml version="1.0"\n<plist><dict/></plist>'),
    (BAD, 'junk\n<?xml version="1.0"?>\n<plist><dict/></plist>'),
    (BAD, '<!-- c --><?xml version="1.0"?>\n<plist><dict/></plist>'),
    (BAD, '<?xml version="2.0"?>\n<plist><dict/></plist>'),
    (BAD, '<?xml encoding="UTF-8"?>\n<plist><dict/></plist>'),
    (BAD, '<?xml version="1.0" standalone="maybe"?>\n<plist><dict/></plist>'),
    (BAD, '<?xml version="1.0" encoding="UTF-16"?>\n<plist><dict/></plist>'),
    (BAD, '<?xml version="1.0"?>\n<plist><dict/></plist>\n<plist/>'),
    (BAD, '<?xml version="1.0"?>\n<plist><dict/></plist>\ntext'),
    (BAD, '<?xml version="1.0"?>\n<plist><dict/>'),
    (BAD, '<?xml version="1.0"?>\n<!DOCTYPE plist [<!ENTITY e "x">]>\n<plist><dict/></plist>'),
    (BAD, '<?xml version="1.0"?>\n<plist><dict/></plist>\n<!DOCTYPE plist>'),
    (BAD, '<?xml version="1.0"?>\n<!DOCTYPE plist PUBLIC "-//Apple{}//EN" "x">\n<plist><dict/></plist>'),
    (BAD, '<?xml version="1.0"?>\n'),
    (BAD, '<?xml version="1.0"?>\n<plist><dict></array></plist>'),
    (BAD, '<?xml version="1.0"?>\n<plist><dict><key>a</key><key>b</key><true/></dict></plist>'),
    (BAD, '<?xml version="1.0"?>\n<plist><dict><key>a</key></dict></plist>'),
    (BAD, '<?xml version="1.0"?>\n<plist><string>a &foo; b</string></plist>'),
    ("stricter", '<?xml version="1.0"?>\n<plist><dict/><dict/></plist>', "more than one value"),
    ("stricter", '<?xml version="1.0"?>\n<plist></plist>', "holds no value"),
    ("stricter", '<?xml version="1.0"?>\n<!DOCTYPE foo>\n<plist><dict/></plist>', "DOCTYPE names"),
]


def line_of(document, fragment):
    return document[: document.index(fragment)].count("\n") + 1


def oracles(path, data):
    """xmllint's verdict, and plistlib's (None where plistlib reads no such file)."""
    xml = subprocess.run(["xmllint", "--noout", "--nonet", path], capture_output=True).returncode == 0
    plain = data
    for bom in (b"\xef\xbb\xbf", b"\xfe\xff", b"\xff\xfe"):
        plain = plain[len(bom):] if plain.startswith(bom) else plain
    plain = plain.replace(b"\0", b"")
    if not (plain.startswith(b"<?xml") or plain.startswith(b"<plist")):
        return xml, None
    try:
        plistlib.loads(data)
        return xml, True
    except Exception:  # plistlib raises many kinds for a bad file
        return xml, False


def main():
    if shutil.which("xmllint") is None:
        print("xmllint is missing (Debian's libxml2-utils)", file=sys.stderr)
        return 1
    shutil.rmtree(SCRATCH, ignore_errors=True)
    os.makedirs(SCRATCH)
    rng = random.Random(SEED)
    cases = []  # (name, bytes, verdicts, stricter words, fragment line)
    for n, (verdict, fragment, *words) in enumerate(VALUES):
        document = HEAD + "\t<key>k</key>\n\t" + fragment + "\n" + TAIL
        cases.append((f"value-{n}", document.encode("utf-8", "surrogateescape"), [verdict],
                      words, line_of(document, fragment)))
    for n, (verdict, document, *words) in enumerate(DOCUMENTS):
        cases.append((f"document-{n}", document.encode("utf-8"), [verdict], words, None))
    # In UTF-16 behind a byte-order mark, both byte orders.
    good = HEAD.replace("UTF-8", "UTF-16") + BODY + TAIL
    cases.append(("utf-16-le", "\ufeff".encode("utf-16-le") + good.encode("utf-16-le"), [OK], [], None))
    cases.append(("utf-16-be", "\ufeff".encode("utf-16-be") + good.encode("utf-16-be"), [OK], [], None))
    cases.append(("utf-16-declared-utf-8", (HEAD + BODY + TAIL).encode("utf-16"), [BAD], [], None))
    cases.append(("utf-16-no-mark", good.encode("utf-16-le"), [BAD], [], None))
    bad16 = HEAD.replace("UTF-8", "UTF-16") + "\t<key>k</key>\n\t<integer>4x</integer>\n" + TAIL
    cases.append(("utf-16-fault", "\ufeff".encode("utf-16-le") + bad16.encode("utf-16-le"), [BAD], [],
                  line_of(bad16, "<integer>4x")))
    # Mixes: several values in one dictionary, in one or more lines.
    for n in range(MIXES):
        picks = rng.sample(MIXABLE, rng.randint(2, 4))
        sep = rng.choice(["\n\t", "", " "])
        body = "".join(f"{sep}<key>k{i}</key>{sep}{fragment}" for i, (_, fragment, *_) in enumerate(picks))
        document = HEAD + body + "\n" + TAIL
        cases.append((f"mix-{n}", document.encode("utf-8", "surrogateescape"),
                      [v for v, *_ in picks], [w for _, _, *ws in picks for w in ws], None))

    paths = []
    for name, data, *_ in cases:
        path = os.path.join(SCRATCH, name + ".plist")
        with open(path, "wb") as f:
            f.write(data)
        paths.append(path)
    out = subprocess.run([CHECK, "--judge"] + paths, check=True, capture_output=True).stdout
    judged = [json.loads(line)["problems"] for line in out.decode("utf-8", "surrogateescape").splitlines()]
    agree = 0
    for (name, data, verdicts, words, line), path, problems in zip(cases, paths, judged):
        xml, plist = oracles(path, data)
        refused = not xml or plist is False
        messages = " | ".join(m for _, _, m in problems)
        if refused and not problems:
            fail(f"{name}: xmllint {'takes' if xml else 'refuses'}, plistlib "
                 f"{ {None: 'n/a', True: 'takes', False: 'refuses'}[plist]}, the judge takes it")
            continue
        if BAD in verdicts and not refused:
            fail(f"{name}: marked bad, but both oracles take it")
        if not refused and problems:
            if "stricter" not in verdicts:
                fail(f"{name}: both oracles take it; the judge says {messages}")
                continue
            missing = [w for w in words if w not in messages]
            if missing:
                fail(f"{name}: the judge's problems {messages!r} name none of {missing}")
                continue
        if "stricter" in verdicts and not problems:
            fail(f"{name}: meant to be refused ({words}); the judge takes it")
            continue
        if OK in verdicts and len(set(verdicts)) == 1 and problems:
            fail(f"{name}: good, but the judge says {messages}")
            continue
        if line is not None and len(verdicts) == 1 and verdicts[0] != OK:
            if problems[0][0] != line:
                fail(f"{name}: a fault on line {line}, the judge found {problems}")
                continue
        agree += 1
    print(f"{agree} of {len(cases)} agree")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
