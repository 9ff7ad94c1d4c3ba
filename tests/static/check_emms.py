#!/usr/bin/python3
"""Static check of 32-bit objects that use MMX, which the tests cannot run.

MMX and the x87 share their registers: after an MMX instruction the x87
computes garbage until emms. So each function of the objects must

- not contain both MMX and x87 instructions;
- on every path from an MMX instruction, execute emms before it returns,
  tail-calls another function (jmp) or runs into the next one;
- call nothing while the MMX state is live but callees known to keep away
  from the x87: the integer helpers of the compiler's runtime, and
  functions of the same object that contain no x87 instruction and
  themselves call only such callees. Any other call (sqrt, a logger that
  formats doubles, a call through a pointer) is flagged: the check cannot
  see what it does with the state.

The paths are those of the control-flow graph built from the disassembly:
jumps, conditional jumps, fall-through, jump tables and hot/cold splits,
whatever order the compiler laid the blocks out in. A forward dataflow
walk from the entry finds, for every instruction, whether an MMX
instruction may precede it without an emms between.

check(obj) returns the findings; run as a program it prints them for each
object and exits 1 when there are any.
"""
import re
import subprocess
import sys

OBJDUMP = "i686-w64-mingw32-objdump"
CXXFILT = "i686-w64-mingw32-c++filt"

# Helpers of the compiler's runtime that the walks may call for 64-bit
# division and stack probes: integer code only. C names, without the
# underscore that i686 adds.
SAFE_CALLEES = {"__udivdi3", "__divdi3", "__umoddi3", "__moddi3", "__udivmoddi4", "__divmoddi4",
                "__chkstk_ms", "__chkstk", "_alloca"}
# After a call to these nothing follows.
NORETURN = {"_Unwind_Resume", "abort", "exit", "_exit", "__cxa_throw", "__cxa_rethrow", "_assert",
            "__assert_func", "__stack_chk_fail", "_ZSt9terminatev"}
# Mnemonics that begin with f but do not compute with the x87 stack.
NOT_X87 = {"femms", "fxsave", "fxrstor"}
PREFIXES = {"rep", "repz", "repe", "repnz", "repne", "lock", "data16", "addr32", "cs", "ds", "es", "ss",
            "fs", "gs", "notrack", "bnd"}

MMX_REG = re.compile(r"%mm[0-7]\b")
SECTION = re.compile(r"^Disassembly of section (\S+):$")
SYMBOL = re.compile(r"^([0-9a-f]+) <(.+)>:$")
INSN = re.compile(r"^ *([0-9a-f]+):\t(.*)$")
RELOC = re.compile(r"^\t+([0-9a-f]+): (\S+)\t(\S+)$")
DIRECT = re.compile(r"^([0-9a-f]+)(?: <.*>)?$")
TABLE_JUMP = re.compile(r"^\*(0x[0-9a-f]+)?\(,%e[a-z]{2},4\)$")
COLD = re.compile(r"^(.*)\.cold(?:\.\d+)?$")


def c_name(sym):
    """A raw i686 symbol without the leading underscore of the target."""
    return sym[1:] if sym.startswith("_") else sym


class Insn:
    def __init__(self, section, addr, text):
        self.section, self.addr = section, addr
        words = text.split(None, 1)
        while words and words[0] in PREFIXES and len(words) > 1:
            words = words[1].split(None, 1)
        self.mnemonic = words[0] if words else ""
        self.operands = words[1].strip() if len(words) > 1 else ""
        self.relocs = []  # (type, symbol)
        self.next_addr = None

    @property
    def key(self):
        return (self.section, self.addr)

    def where(self):
        return "%s+0x%x" % (self.section, self.addr)

    def is_mmx(self):
        return bool(MMX_REG.search(self.operands))

    def is_emms(self):
        return self.mnemonic in ("emms", "femms")

    def is_x87(self):
        m = self.mnemonic
        return m.startswith("f") and not any(m.startswith(n) for n in NOT_X87)

    def is_ret(self):
        return re.fullmatch(r"(ret|lret|iret)[lwdq]?", self.mnemonic) is not None

    def is_jmp(self):
        return self.mnemonic in ("jmp", "jmpl")

    def is_jcc(self):
        m = self.mnemonic
        return (m.startswith("j") and not self.is_jmp()) or m.startswith("loop")

    def is_call(self):
        return self.mnemonic in ("call", "calll")

    def is_stop(self):
        return self.mnemonic in ("ud2", "hlt", "int3")


class Function:
    def __init__(self, name):
        self.name = name
        self.ranges = []  # (section, start, end)
        self.insns = []

    def contains(self, key):
        section, addr = key
        return any(s == section and lo <= addr < hi for s, lo, hi in self.ranges)


class Object:
    def __init__(self, path):
        self.path = path
        self.functions = {}  # raw name -> Function
        self.insns = {}  # (section, addr) -> Insn
        self.symbols = {}  # raw name -> (section, addr)
        self.sections = {}  # section -> size
        self._contents = None
        self._data_relocs = None
        self._read()

    def _objdump(self, *args):
        return subprocess.run([OBJDUMP] + list(args) + [self.path], check=True, capture_output=True,
                              text=True).stdout

    def _read(self):
        for line in self._objdump("-h").splitlines():
            parts = line.split()
            if len(parts) >= 3 and parts[0].isdigit():
                self.sections[parts[1]] = int(parts[2], 16)
        section, starts, order = None, [], []
        for line in self._objdump("-d", "-r", "--no-show-raw-insn").splitlines():
            m = SECTION.match(line)
            if m:
                section = m.group(1)
                continue
            m = SYMBOL.match(line)
            if m:
                addr, name = int(m.group(1), 16), m.group(2)
                self.symbols[name] = (section, addr)
                starts.append((section, addr, name))
                continue
            m = RELOC.match(line)
            if m and order:
                order[-1].relocs.append((m.group(2), m.group(3)))
                continue
            m = INSN.match(line)
            if m and section:
                insn = Insn(section, int(m.group(1), 16), m.group(2))
                if order and order[-1].section == section:
                    order[-1].next_addr = insn.addr
                self.insns[insn.key] = insn
                order.append(insn)
        for insn in order:
            if insn.next_addr is None:
                insn.next_addr = self.sections.get(insn.section, insn.addr + 1)
        # A function runs from its symbol to the next symbol of its section;
        # a cold part belongs to the function it was split from.
        whole = {name for _, _, name in starts if not COLD.match(name)}
        for i, (section, addr, name) in enumerate(starts):
            nxt = starts[i + 1] if i + 1 < len(starts) else None
            end = nxt[1] if nxt and nxt[0] == section else self.sections.get(section, 1 << 32)
            m = COLD.match(name)
            owner = m.group(1) if m and m.group(1) in whole else name
            fn = self.functions.setdefault(owner, Function(owner))
            fn.ranges.append((section, addr, end))
            if owner == name:
                fn.entry = (section, addr)
        for insn in order:
            fn = self.owner(insn.key)
            if fn:
                fn.insns.append(insn)
        self.names = demangle(sorted(set(self.symbols) | {sym for i in order for _, sym in i.relocs}))

    def owner(self, key):
        for fn in self.functions.values():
            if fn.contains(key):
                return fn
        return None

    def display(self, name):
        return self.names.get(name, name)

    def data_relocs(self):
        """dir32 relocations of every section: (section, offset) -> symbol."""
        if self._data_relocs is None:
            self._data_relocs, current = {}, None
            for line in self._objdump("-r").splitlines():
                m = re.match(r"^RELOCATION RECORDS FOR \[(.+)\]:$", line)
                if m:
                    current = m.group(1)
                    continue
                parts = line.split()
                if current and len(parts) == 3 and re.fullmatch(r"[0-9a-f]{8}", parts[0]):
                    self._data_relocs[(current, int(parts[0], 16))] = (parts[1], parts[2])
        return self._data_relocs

    def word(self, section, offset):
        if self._contents is None:
            self._contents, current = {}, None
            for line in self._objdump("-s").splitlines():
                m = re.match(r"^Contents of section (.+):$", line)
                if m:
                    current = m.group(1)
                    self._contents[current] = bytearray()
                    continue
                m = re.match(r"^ ([0-9a-f]+) ((?:[0-9a-f]{2,8} ?){1,4})", line)
                if current and m:
                    self._contents[current] += bytes.fromhex(m.group(2).replace(" ", ""))
        data = self._contents.get(section, b"")
        return int.from_bytes(data[offset:offset + 4], "little") if offset + 4 <= len(data) else None

    def jump_target(self, insn):
        """Where a direct jump or call goes: ("here", key) or ("extern", name)."""
        m = DIRECT.match(insn.operands)
        if not m:
            return None
        shown = int(m.group(1), 16)
        pcrel = [sym for kind, sym in insn.relocs if kind in ("DISP32", "DISP16", "DISP8")]
        if not pcrel:
            return ("here", (insn.section, shown))
        sym = pcrel[-1]
        # The field holds the offset from the symbol: the shown target less
        # the end of the instruction.
        offset = shown - insn.next_addr
        if sym in self.sections:
            return ("here", (sym, offset))
        if sym in self.symbols:
            section, addr = self.symbols[sym]
            return ("here", (section, addr + offset))
        return ("extern", sym)

    def table_targets(self, insn, fn):
        """The entries of the jump table that jmp *table(,%reg,4) reads."""
        m = TABLE_JUMP.match(insn.operands)
        data = [sym for kind, sym in insn.relocs if kind == "dir32"]
        if not m or not data:
            return None
        table, offset = data[-1], int(m.group(1) or "0", 16)
        relocs, targets = self.data_relocs(), []
        while True:
            entry = relocs.get((table, offset))
            if not entry or entry[0] != "dir32":
                break
            word = self.word(table, offset)
            if word is None:
                break
            base = (entry[1], 0) if entry[1] in self.sections else self.symbols.get(entry[1])
            if base is None or not fn.contains((base[0], base[1] + word)):
                break
            targets.append((base[0], base[1] + word))
            offset += 4
        return targets


class Finding:
    def __init__(self, fn, kind, text):
        self.function, self.kind, self.text = fn, kind, text


def demangle(names):
    out = subprocess.run([CXXFILT], input="\n".join(names) + "\n", capture_output=True, text=True,
                         check=True).stdout.splitlines()
    return dict(zip(names, out))


def check(path):
    """The findings of one object, each with the raw name of its function
    and its kind: "mix", "x87", "call" or "exit"; and the number of
    functions that use MMX."""
    obj = Object(path)
    findings = []
    owner_of = {i.key: fn.name for fn in obj.functions.values() for i in fn.insns}

    def is_safe(target):
        return target is not None and (
            (target[0] == "extern" and c_name(target[1]) in SAFE_CALLEES)
            or (target[0] == "here" and owner_of.get(target[1]) in safe))

    # Callees that keep away from the x87: the largest set of the object's
    # functions without x87 instructions that is closed under calls.
    safe = {name for name, fn in obj.functions.items() if not any(i.is_x87() for i in fn.insns)}
    changed = True
    while changed:
        changed = False
        for name in list(safe):
            if not all(is_safe(obj.jump_target(i)) for i in obj.functions[name].insns if i.is_call()):
                safe.discard(name)
                changed = True

    def callee_name(target, insn):
        if target is None:
            return "through " + insn.operands
        if target[0] == "extern":
            return obj.display(target[1])
        return obj.display(owner_of.get(target[1], "%s+0x%x" % target[1]))

    mmx_functions = [fn for fn in obj.functions.values() if any(i.is_mmx() for i in fn.insns)]
    for fn in mmx_functions:
        mmx = next(i for i in fn.insns if i.is_mmx())
        x87 = next((i for i in fn.insns if i.is_x87()), None)
        if x87:
            findings.append(Finding(fn.name, "mix", "mixes MMX (%s at %s) and x87 (%s at %s)" % (
                mmx.mnemonic, mmx.where(), x87.mnemonic, x87.where())))

        # live[key]: an MMX instruction that may precede the instruction
        # with no emms between, or None; absent while unreached. A state
        # only ever turns from None to live, so the walk ends.
        live = {}
        work = [(fn.entry, None)]
        while work:
            key, origin = work.pop()
            if key in live and (live[key] is not None or origin is None):
                continue
            live[key] = origin
            insn = obj.insns[key]
            since = " (MMX state live since %s)" % obj.insns[origin].where() if origin else ""

            def report(kind, what, tail=" without emms"):
                findings.append(Finding(fn.name, kind, "%s at %s%s%s" % (what, insn.where(), tail, since)))

            out = None if insn.is_emms() else (origin or key) if insn.is_mmx() else origin
            succ, fall = [], (insn.section, insn.next_addr)
            if insn.is_ret():
                if origin:
                    report("exit", "returns")
            elif insn.is_stop():
                pass
            elif insn.is_jmp() or insn.is_jcc():
                target = obj.jump_target(insn)
                targets = [target] if target else None
                if target is None and insn.is_jmp():
                    table = obj.table_targets(insn, fn)
                    targets = [("here", t) for t in table] if table else None
                if targets is None and origin:
                    # Through a pointer: a tail call, as compilers make them.
                    report("exit", "jumps through " + insn.operands)
                for t in targets or []:
                    if t[0] == "here" and fn.contains(t[1]):
                        succ.append(t[1])
                    elif origin:
                        report("exit", "tail-calls " + callee_name(t, insn))
                if insn.is_jcc():
                    succ.append(fall)
            elif insn.is_call():
                target = obj.jump_target(insn)
                if origin and not is_safe(target):
                    report("call", "calls " + callee_name(target, insn), "")
                if not (target and target[0] == "extern" and c_name(target[1]) in NORETURN):
                    succ.append(fall)
            else:
                if insn.is_x87() and origin:
                    report("x87", insn.mnemonic, "")
                succ.append(fall)
            for s in succ:
                if fn.contains(s) and s in obj.insns:
                    work.append((s, out))
                elif out:
                    report("exit", "runs past its end")
    return findings, len(mmx_functions)


def main(argv):
    if len(argv) < 2:
        print("usage: %s object-file..." % argv[0])
        return 2
    status = 0
    for path in argv[1:]:
        findings, count = check(path)
        shown = "/".join(path.split("/")[-2:])
        names = demangle(sorted({f.function for f in findings})) if findings else {}
        # The first finding of each kind in a function, and how many more.
        first = {}
        for f in findings:
            first.setdefault((f.function, f.kind), []).append(f)
        for group in first.values():
            more = " (and %d more like it)" % (len(group) - 1) if len(group) > 1 else ""
            print("FAIL: %s: %s: %s%s" % (shown, names.get(group[0].function, group[0].function), group[0].text, more))
        if findings:
            status = 1
        else:
            print("ok: %s: %d functions use MMX; none mixes in x87, calls out with the state live or leaves "
                  "it live" % (shown, count))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
