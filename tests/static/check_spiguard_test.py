#!/usr/bin/python3
"""check_spiguard.py on planted copies of the 32-bit guard: the source as it
is must pass, and each copy with one restore taken out must give exactly the
findings of that restore. The copies are assembled here with the i686
toolchain, as the build assembles the guard.

usage: check_spiguard_test.py SPIGUARD_SOURCE WORK_DIR
"""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_spiguard  # noqa: E402

AS = "i686-w64-mingw32-gcc"
ALL_KEPT = {"ebx", "esi", "edi", "ebp"}

# What is planted (text, replacement) and the kinds of finding it must give.
CASES = [
    ("ebx popped into eax, the outcome", [("popl    %ebx", "popl    %eax")], {"ebx", "outcome"}),
    ("esi and edi popped in each other's place",
     [("popl    %edi\n        popl    %esi", "popl    %esi\n        popl    %edi")], {"esi", "edi"}),
    ("esp kept as the plug-in left it", [("5:      movl    %ecx, %esp", "5:")], {"stack", "chain"} | ALL_KEPT),
    ("the handler's path back skips the registration chain", [("jmp     .Lframe", "jmp     5b")],
     {"stack", "chain"} | ALL_KEPT),
    ("the handler's slot not stepped over", [("popl    %fs:0\n        addl    $4, %esp", "popl    %fs:0")],
     {"stack"} | ALL_KEPT),
    ("the registration left on the chain", [("popl    %fs:0", "addl    $4, %esp")], {"chain"}),
    ("the direction flag not cleared", [("        cld\n", "")], {"cld"}),
    ("the x87 not reset", [("        fninit\n", "")], {"x87"}),
    ("the x87 control word not loaded", [("        fldcw   GUARD_FCW(%ecx)\n", "")], {"fcw"}),
    ("MXCSR not loaded", [("        ldmxcsr GUARD_MXCSR(%ecx)\n", "")], {"mxcsr"}),
    ("the handler returns the exception's code as its outcome, which may be 0",
     [("        movl    (%eax), %edx            /* the exception's code */\n"
       "        movl    $1, %eax                /* the outcome: it raised, whatever the code */\n",
       "        movl    (%eax), %eax\n")], {"outcome"}),
    ("the call returns the plug-in's result as its outcome",
     [("        xorl    %eax, %eax              /* the outcome: it returned */\n", "")], {"outcome"}),
    ("the restore between changes eax", [("        fninit\n", "        fninit\n        movl    %ecx, %eax\n")],
     {"outcome"}),
    ("the jump over the ldmxcsr skips the cld too",
     [("        cld\n        fninit\n        fldcw   GUARD_FCW(%ecx)\n        testw   $1, GUARD_SSE(%ecx)\n"
       "        jz      1f\n        ldmxcsr GUARD_MXCSR(%ecx)\n",
       "        fninit\n        fldcw   GUARD_FCW(%ecx)\n        testw   $1, GUARD_SSE(%ecx)\n"
       "        jz      1f\n        ldmxcsr GUARD_MXCSR(%ecx)\n        cld\n")], {"cld", "mxcsr"}),
]

SOURCE, WORK = (sys.argv[1:3] + [None, None])[:2]


def assemble(text, name):
    src = os.path.join(WORK, name + ".S")
    obj = os.path.join(WORK, name + ".obj")
    with open(src, "w") as f:
        f.write(text)
    subprocess.run([AS, "-c", "-I", os.path.dirname(os.path.abspath(SOURCE)), "-o", obj, src], check=True)
    return obj


def kinds(obj):
    return {f.kind for f in check_spiguard.check(obj)}


class PlantedGuards(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(WORK, exist_ok=True)
        with open(SOURCE) as f:
            cls.text = f.read()

    def test_source_as_it_is(self):
        self.assertEqual(set(), kinds(assemble(self.text, "as-it-is")))

    def test_planted(self):
        for i, (what, edits, expected) in enumerate(CASES):
            with self.subTest(what):
                text = self.text
                for old, new in edits:
                    self.assertEqual(1, text.count(old), "the text to plant into: %r" % old)
                    text = text.replace(old, new)
                self.assertEqual(expected, kinds(assemble(text, "planted-%d" % i)))


if __name__ == "__main__":
    if not WORK:
        sys.exit(__doc__)
    unittest.main(argv=sys.argv[:1])
