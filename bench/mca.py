#!/usr/bin/python3
"""A static estimate of the 32-bit product's kernel loops, which these
machines cannot run: llvm-mca's reciprocal throughput of the inner loops of
the main kernels in the i686 objects, in cycles per pixel, on one core model.

usage: mca.py [--cpu CPU] OBJECT... [--before OBJECT...]

Functions are told apart by class from their names (Mmx, PMMX: the MMX
class). For each kernel the functions whose names mention it are read (their
control-flow graph, as the MMX state check builds it); of their innermost
loops the one that takes the most pixels a turn, and then the one whose
source and destination both move forward, is the kernel's plain run. Each
path once round that loop is handed to llvm-mca on its own, branches left
out, so a loop with a fast and a slow path shows both. Pixels a turn come
from the constant steps of the registers that address memory. An estimate,
not a measurement: no cache misses, no mispredicted branches.
"""
import os
import re
import subprocess
import sys

# The disassembly and control-flow graph of the MMX state check.
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "tests", "static"), os.path.join(HERE, "..", "tests")]
from check_emms import Object  # noqa: E402

MCA = "llvm-mca-14" if subprocess.run(["which", "llvm-mca-14"], capture_output=True).returncode == 0 else "llvm-mca"

# The main kernels: shown name, and a pattern that the name of a function
# holding its plain walk matches: the method, its worker, or a walk over
# its operation.
# Operations shared by two kernels through a template carry their own names.
SHARED_OPS = {
    "AddBlendBlt": r"|X86SaturateOp<&\(X86AddSaturate|MmxAddSubBlendOp<true>",
    "SubBlendBlt": r"|X86SaturateOp<&\(X86SubSaturate|MmxAddSubBlendOp<false>",
}
KERNELS = [(k, re.compile(r"::%s(?:Impl)?\(|(?:<|X86|Mmx)%sOp\b" % (k, k[:-3] if k.endswith("Blt") else k)
                          + SHARED_OPS.get(k, "")))
           for k in ("AlphaBlendBlt", "AddBlendBlt", "SubBlendBlt", "AlphaChannelBlt", "AlphaChannelAlphaBlendBlt",
                     "AlphaChannelMaskBlt", "AlphaChannelMaskAlphaBlendBlt")]
# Functions of other shapes that mention a kernel's operation.
EXCLUDE = ("Rotate", "Trans", "Shape", "Ellipse", "Line", "Rectangle")

MEM = re.compile(r"(-?0x[0-9a-f]+|-?\d+)?\((%e[a-z]{2})?(?:,(%e[a-z]{2}),(\d))?\)")
REG = r"%e(?:ax|bx|cx|dx|si|di|bp|sp)"
CONST_STEP = [
    (re.compile(r"^add[l]?$"), re.compile(r"^\$(-?0x[0-9a-f]+|-?\d+),(" + REG + r")$"), 1),
    (re.compile(r"^sub[l]?$"), re.compile(r"^\$(-?0x[0-9a-f]+|-?\d+),(" + REG + r")$"), -1),
]
LEA = re.compile(r"^(-?0x[0-9a-f]+|-?\d+)\((" + REG + r")\),(" + REG + r")$")
SKIP = re.compile(r"^(nop[wl]?|xchg|data16)$")


def number(text):
    return int(text, 16) if "0x" in text else int(text)


def successors(obj, fn, insn):
    if insn.is_ret() or insn.is_stop():
        return []
    out = []
    if insn.is_jmp() or insn.is_jcc():
        target = obj.jump_target(insn)
        if target and target[0] == "here" and fn.contains(target[1]):
            out.append(target[1])
        if insn.is_jcc():
            out.append((insn.section, insn.next_addr))
        return [s for s in out if s in obj.insns]
    nxt = (insn.section, insn.next_addr)
    return [nxt] if fn.contains(nxt) and nxt in obj.insns else []


def innermost_loops(obj, fn):
    """(header, latch, body) of each loop that holds no other loop."""
    succ = {i.key: successors(obj, fn, i) for i in fn.insns}
    pred = {}
    for k, ss in succ.items():
        for s in ss:
            pred.setdefault(s, []).append(k)
    # Back edges by a depth-first walk from the entry.
    back, state, stack = [], {}, [(fn.entry, iter(succ.get(fn.entry, [])))]
    state[fn.entry] = 1
    while stack:
        node, it = stack[-1]
        nxt = next(it, None)
        if nxt is None:
            state[node] = 2
            stack.pop()
        elif state.get(nxt) == 1:
            back.append((node, nxt))
        elif nxt not in state:
            state[nxt] = 1
            stack.append((nxt, iter(succ.get(nxt, []))))
    loops = []
    for latch, header in back:
        body, work = {header}, [latch]
        while work:
            k = work.pop()
            if k not in body:
                body.add(k)
                work.extend(pred.get(k, []))
        loops.append((header, latch, body))
    inner = [l for l in loops if not any(o is not l and o[0] in l[2] and o[0] != l[0] for o in loops)]
    return inner, succ


def paths(header, latch, body, succ, limit=24):
    """The acyclic paths from the header round to the latch."""
    out, stack = [], [(header, [header])]
    while stack and len(out) < limit:
        node, path = stack.pop()
        if node == latch:
            out.append(path)
            continue
        for s in succ.get(node, []):
            if s in body and s not in path and s != header:
                stack.append((s, path + [s]))
    return out


def pixels_per_turn(obj, path):
    """Pixels a turn from the constant steps of registers that address
    memory: bytes / 4 for a base register, the step itself for an index
    scaled by 4. Also whether every such step is forward."""
    steps, bases, indexes = {}, set(), set()
    for key in path:
        insn = obj.insns[key]
        for disp, base, index, scale in MEM.findall(insn.operands):
            if base:
                bases.add(base)
            if index and scale == "4":
                indexes.add(index)
        for mnem, ops, sign in CONST_STEP:
            m = ops.match(insn.operands)
            if mnem.match(insn.mnemonic) and m:
                steps[m.group(2)] = steps.get(m.group(2), 0) + sign * number(m.group(1))
        m = LEA.match(insn.operands)
        if insn.mnemonic.startswith("lea") and m and m.group(2) == m.group(3):
            steps[m.group(2)] = steps.get(m.group(2), 0) + number(m.group(1))
    counts = []
    for reg, step in steps.items():
        if reg in bases and reg != "%esp" and step % 4 == 0 and step:
            counts.append(step // 4)
        elif reg in indexes and step:
            counts.append(step)
    if not counts:
        return 0, False
    return max(abs(c) for c in counts), all(c > 0 for c in counts)


def mca(obj, path, cpu):
    lines = []
    for key in path:
        insn = obj.insns[key]
        if insn.is_jmp() or insn.is_jcc() or insn.is_call() or SKIP.match(insn.mnemonic) or "%eiz" in insn.operands:
            continue
        lines.append("%s %s" % (insn.mnemonic, insn.operands))
    text = "\n".join(lines) + "\n"
    run = subprocess.run([MCA, "-mtriple=i686", "-mcpu=" + cpu, "-iterations=200"], input=text,
                         capture_output=True, text=True)
    m = re.search(r"Block RThroughput:\s*([\d.]+)", run.stdout)
    if not m:
        raise RuntimeError("llvm-mca failed: " + run.stderr.strip().splitlines()[-1] if run.stderr else "?")
    # Both the steady state of the ports and the loop's dependency chains
    # bound a turn: llvm-mca's total cycles over its iterations holds both.
    total = re.search(r"Total Cycles:\s*(\d+)", run.stdout)
    return max(float(m.group(1)), int(total.group(1)) / 200.0 if total else 0.0)


def class_of(name):
    return "MMX" if re.search(r"Mmx|MMX", name) else "portable"


def estimate(objects, cpu):
    """{(class, kernel): (pixels a turn, fastest cycles/px, slowest cycles/px, paths)}."""
    out = {}
    objs = [Object(path) for path in objects]
    for (kernel, pattern), cls in [(k, c) for k in KERNELS for c in ("portable", "MMX")]:
        fns = [(obj, fn) for obj in objs for name, fn in obj.functions.items()
               if pattern.search(obj.display(name)) and class_of(obj.display(name)) == cls
               and not any(x in obj.display(name) for x in EXCLUDE)]
        best = None
        for obj, fn in fns:
            loops, succ = innermost_loops(obj, fn)
            for header, latch, body in loops:
                ps = paths(header, latch, body, succ)
                measured = [(pixels_per_turn(obj, p), p) for p in ps]
                # No kernel takes more than 64 pixels a turn: a larger step is
                # a page-by-page loop such as the probe of a big stack frame.
                measured = [(n, fwd, p) for (n, fwd), p in measured if 0 < n <= 64]
                if not measured:
                    continue
                n = max(m[0] for m in measured)
                forward = all(m[1] for m in measured)
                rank = (n, forward, -header[1])
                if best is None or rank > best[0]:
                    best = (rank, [(mca(obj, p, cpu) / k, p) for k, _, p in measured])
        if best:
            cycles = [c for c, _ in best[1]]
            out[(cls, kernel)] = (best[0][0], min(cycles), max(cycles), len(cycles))
    return out


def main(argv):
    cpu, args = "skylake", argv[1:]
    if "--cpu" in args:
        i = args.index("--cpu")
        cpu = args[i + 1]
        del args[i:i + 2]
    before = []
    if "--before" in args:
        i = args.index("--before")
        before, args = args[i + 1:], args[:i]
    if not args:
        print(__doc__)
        return 2
    rows = {}
    for label, objs in (("after", args), ("before", before)):
        if objs:
            for key, value in estimate(objs, cpu).items():
                rows.setdefault(key, {})[label] = value
    print("llvm-mca estimate (static, not measured) of the i686 objects' inner loops on -mcpu=%s," % cpu)
    print("cycles per pixel; 'fast-slow' when the loop has several paths")

    def cell(v):
        if not v:
            return "-"
        return "%.2f" % v[2] if v[1] == v[2] else "%.2f-%.2f" % (v[1], v[2])

    head = ["class", "kernel", "px/turn", "after"] + (["before", "px/turn before"] if before else [])
    table = []
    for cls in ("portable", "MMX"):
        for kernel, _ in KERNELS:
            r = rows.get((cls, kernel), {})
            a, b = r.get("after"), r.get("before")
            line = [cls, kernel, str(a[0]) if a else "-", cell(a)]
            if before:
                line += [cell(b), str(b[0]) if b else "-"]
            table.append(line)
    widths = [max(len(row[i]) for row in [head] + table) for i in range(len(head))]
    for row in [head] + table:
        print("  ".join(v.ljust(w) if i < 2 else v.rjust(w) for i, (v, w) in enumerate(zip(row, widths))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
