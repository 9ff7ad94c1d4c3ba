#!/usr/bin/python3
"""The library's compile-time checks, tested on planted faults.

Faults that once would have passed without a word: a Span whose signature
drifts leaves its operation on the pixel-by-pixel loop, an operation with
both a Span and a NextRow is walked two ways, and a third buffer class would
find no slot for its method table. The policies' OpsWithSpan lists, the
blit walk and BufferClasses refuse them at compile time. Each case copies a
source of the library with one fault planted, compiles it as the build does
(its command in compile_commands.json, syntax only) and wants the compiler
to fail with the check's message; the sources as they are must compile.

usage: check_compile_checks.py COMPILE_COMMANDS WORK_DIR
"""
import json
import os
import shlex
import shutil
import subprocess
import sys

NO_SPAN = "this operation must have Span(QUIMBRELCOLOR *, const QUIMBRELCOLOR *, LONG) const"
UNCALLABLE = "the operation's Span has a signature the walks cannot call"
BOTH = "an operation with a Span must not have a NextRow"
UNLISTED = "every implementation class must be listed in BufferClasses"

# Which source to compile, the edits planted into it or into a header it
# includes (file, text, replacement), and the messages the compiler must give.
CASES = [
    ("the portable blends' Span takes a source it may write",
     "quimbrelx86.cpp",
     [("quimbrelx86.cpp",
       "void Span(QUIMBRELCOLOR *__restrict pDst, const QUIMBRELCOLOR *__restrict pSrc, LONG n) const\n"
       "    {\n        const Op &op = static_cast<const Op &>(*this);\n        for (; n >= 2;",
       "void Span(QUIMBRELCOLOR *__restrict pDst, QUIMBRELCOLOR *__restrict pSrc, LONG n) const\n"
       "    {\n        const Op &op = static_cast<const Op &>(*this);\n        for (; n >= 2;")],
     [NO_SPAN, UNCALLABLE]),
    ("the MMX blends by alpha lose the const of their Span",
     "quimbrelpmmx.cpp",
     [("quimbrelpmmx.cpp",
       "    QUIMBREL_WALK void Span(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc, LONG n) const\n"
       "    {\n        MmxAlphaChannelSpan",
       "    QUIMBREL_WALK void Span(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc, LONG n)\n"
       "    {\n        MmxAlphaChannelSpan")],
     [NO_SPAN, UNCALLABLE]),
    ("the MMX blends of pairs keep a row position as well",
     "quimbrelpmmx.cpp",
     [("quimbrelpmmx.cpp",
       "struct MmxPairs\n{\n",
       "struct MmxPairs\n{\n    void NextRow() const {}\n")],
     [BOTH]),
    ("the key-to-colour copy's Span is renamed",
     "quimbrelblt.cpp",
     [("bltops.h",
       "    void Span(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc, LONG n) const\n"
       "    {\n        const QUIMBRELCOLOR key = m_Key, color = m_Color;",
       "    void SpanOf(QUIMBRELCOLOR *pDst, const QUIMBRELCOLOR *pSrc, LONG n) const\n"
       "    {\n        const QUIMBRELCOLOR key = m_Key, color = m_Color;")],
     [NO_SPAN]),
    ("a third buffer class registers its method table",
     "quimbrelx86.cpp",
     [("quimbrelx86.cpp",
       "CQuimbrelX86::~CQuimbrelX86() {}\n",
       "CQuimbrelX86::~CQuimbrelX86() {}\n\n"
       "struct CQuimbrelThird : CQuimbrelX86\n{\n    CQuimbrelThird() { RegisterClassTable(this); }\n};\n")],
     [UNLISTED]),
]


def command_for(commands, source):
    """The build's command for dll/SOURCE, made to check syntax only."""
    for entry in commands:
        if entry["file"].replace("\\", "/").endswith("/dll/" + source):
            args = entry.get("arguments") or shlex.split(entry["command"])
            break
    else:
        sys.exit("check_compile_checks: no command for dll/%s in compile_commands.json" % source)
    if os.path.basename(args[0]) == "ccache":
        args = args[1:]
    out, skip = [], 0
    for a in args:
        if skip:
            skip -= 1
        elif a in ("-o", "-MT", "-MF"):
            skip = 1
        elif a in ("-c", "-MD", entry["file"]):
            pass
        else:
            out.append(a)
    return out + ["-fsyntax-only"], entry["directory"], os.path.dirname(entry["file"])


def compile_source(cmd, directory, path):
    r = subprocess.run(cmd + [path], cwd=directory, capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        commands = json.load(f)
    work = sys.argv[2]
    failures = 0

    for source in sorted({c[1] for c in CASES}):
        cmd, directory, src_dir = command_for(commands, source)
        rc, text = compile_source(cmd, directory, os.path.join(src_dir, source))
        if rc != 0:
            print("FAIL %s as it is: expected it to compile, got exit %d:\n%s" % (source, rc, text[-3000:]))
            failures += 1
        else:
            print("ok   %s as it is compiles" % source)

    for n, (what, source, edits, messages) in enumerate(CASES):
        cmd, directory, src_dir = command_for(commands, source)
        case_dir = os.path.join(work, "case%d" % n)
        shutil.rmtree(case_dir, ignore_errors=True)
        os.makedirs(case_dir)
        # The source and the planted headers side by side: its quoted
        # includes find them there first.
        for name in {source} | {e[0] for e in edits}:
            shutil.copy(os.path.join(src_dir, name), case_dir)
        planted = True
        for name, old, new in edits:
            path = os.path.join(case_dir, name)
            with open(path) as f:
                text = f.read()
            if text.count(old) != 1:
                print("FAIL %s: the text to plant into %s occurs %d times, not once; the source has changed"
                      % (what, name, text.count(old)))
                planted = False
                break
            with open(path, "w") as f:
                f.write(text.replace(old, new))
        if not planted:
            failures += 1
            continue
        rc, text = compile_source(cmd, directory, os.path.join(case_dir, source))
        missing = [m for m in messages if m not in text]
        if rc == 0 or missing:
            print("FAIL %s: expected the compiler to fail with %s, got exit %d%s:\n%s"
                  % (what, messages, rc, ", without %s" % missing if missing else "", text[-3000:]))
            failures += 1
        else:
            print("ok   %s: refused with %s" % (what, "; ".join('"%s"' % m for m in messages)))

    print("%d of %d checks failed" % (failures, len(CASES) + len({c[1] for c in CASES})))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
