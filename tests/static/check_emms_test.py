#!/usr/bin/python3
"""check_emms.py on functions planted to be flagged or passed, built for
i686: tests/static/emms/planted.s, laid out by hand, and planted_walks.cpp,
laid out by the compiler. Arguments: the two objects."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_emms  # noqa: E402

# The kinds of finding each hand-laid function gives, exactly.
HAND = {
    "bad_mix": {"mix"},
    "bad_late_block": {"exit"},
    "bad_cold_split": {"exit"},
    "bad_table": {"exit"},
    "bad_call_sqrt": {"call"},
    "bad_call_x87": {"call"},
    "bad_tail_call": {"exit"},
    "clean_late_block": set(),
    "clean_table": set(),
    "clean_calls": set(),
}
# What the compiled ones give at least; the clean one gives nothing.
COMPILED = {
    "_bad_float_rows": {"mix", "x87"},
    "_clean_integer_rows": set(),
}

OBJECTS = sys.argv[1:]


class PlantedFunctions(unittest.TestCase):
    def kinds(self, path):
        findings, _ = check_emms.check(path)
        found = {}
        for f in findings:
            found.setdefault(f.function, set()).add(f.kind)
        return found

    def test_hand_laid(self):
        found = self.kinds(OBJECTS[0])
        for name, kinds in HAND.items():
            with self.subTest(name):
                self.assertEqual(kinds, found.get(name, set()))
        self.assertEqual(set(), set(found) - set(HAND), "findings in helpers that use no MMX")

    def test_compiled(self):
        found = self.kinds(OBJECTS[1])
        for name, kinds in COMPILED.items():
            with self.subTest(name):
                if kinds:
                    self.assertLessEqual(kinds, found.get(name, set()))
                else:
                    self.assertNotIn(name, found)


if __name__ == "__main__":
    if len(OBJECTS) != 2:
        sys.exit("usage: check_emms_test.py planted.s.obj planted_walks.cpp.obj")
    unittest.main(argv=sys.argv[:1])
