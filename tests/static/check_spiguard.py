#!/usr/bin/python3
"""Static check of the 32-bit guard around plug-in calls, which the tests
cannot run (dll/spiguard-i686.S).

A plug-in may return with any register changed and esp anywhere (one
exported cdecl instead of stdcall leaves its arguments on the stack). So on
every path from the guard's call into the plug-in, and from its exception
handler, to the guard's ret:

- esp is taken from the thread's exception registration chain (%fs:0,
  the links of the chain, or the registration that the dispatcher hands
  the handler), never from what the plug-in left in a register or in esp;
- from there, ebx, esi, edi and ebp are each loaded from the slot where the
  guard's entry pushed it, the registration is taken off the chain by
  restoring %fs:0 from its own slot, and esp ends at the return address;
- the direction flag is cleared (cld), the x87 is reset (fninit or fnclex)
  and its control word loaded (fldcw), and MXCSR is loaded (ldmxcsr), or
  skipped by a conditional jump over the ldmxcsr alone (a processor
  without SSE has none); directly or in a function of the object it calls;
- eax, the outcome, is 0 on the way back from the call and a constant other
  than 0 on the way back from the handler: any value, 0 included, may be an
  exception's code, so the outcome must not be taken from it.

The walk follows the control-flow graph of the disassembly (check_emms.py
reads it) with the stack pointer tracked as an offset from the guard's
entry. check(obj) returns the findings; run as a program it prints them and
exits 1 when there are any.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_emms  # noqa: E402

GUARD = "_QuimbrelGuardedCall"
HANDLER = "_GuardHandler"
KEPT = ("ebx", "esi", "edi", "ebp")
ITEMS = {"cld": "clears the direction flag", "x87": "resets the x87 (fninit or fnclex)",
         "fcw": "loads the x87 control word", "mxcsr": "loads MXCSR"}
# Instructions that write no register operand of theirs.
NO_WRITE = {"push", "pushl", "cmp", "cmpl", "cmpw", "cmpb", "test", "testl", "testw", "testb", "jmp", "call", "calll",
            "ret", "fnstcw", "fldcw", "ldmxcsr", "stmxcsr", "cld", "std", "fninit", "fnclex", "fclex", "nop"}
# Instructions that write eax without naming it.
WRITES_EAX = {"mul", "mull", "div", "divl", "idiv", "idivl", "cwtl", "cbtw", "cpuid", "rdtsc", "lods", "lodsl", "lodsb",
              "xchg", "xchgl", "xadd", "xaddl", "cmpxchg", "cmpxchgl", "in", "inl"}
REG = re.compile(r"^%(e[a-ds][xip]|e[sd]i|[a-d][xlh])$")
MEM = re.compile(r"^(?:%fs:)?(-?0x[0-9a-f]+|-?\d+)?\((%e[a-z]{2})?(?:,(%e[a-z]{2}),?(\d)?)?\)$")


class Finding:
    def __init__(self, kind, text):
        self.kind, self.text = kind, text


def operands(insn):
    """The operands, split at the commas outside parentheses."""
    out, depth, cur = [], 0, ""
    for ch in insn.operands:
        if ch == "," and depth == 0:
            out.append(cur.strip())
            cur = ""
            continue
        depth += ch == "("
        depth -= ch == ")"
        cur += ch
    if cur.strip():
        out.append(cur.strip())
    return out


def reg32(op):
    """The 32-bit register an operand names (its low parts count as it)."""
    m = REG.match(op)
    if not m:
        return None
    name = m.group(1)
    if name.startswith("e"):
        return name
    return "e" + name[0] + "x"


def mem(op):
    """(displacement, base, index) of a memory operand, or None."""
    m = MEM.match(op)
    if not m:
        return None
    disp = int(m.group(1), 0) if m.group(1) else 0
    return disp, (m.group(2) or "")[1:] or None, (m.group(3) or "")[1:] or None


class State:
    """What a path has established: esp as (base, offset) from the guard's
    entry or from the handler's (None: unknown), the kept registers loaded from their own slots, the
    registers that hold a link of the registration chain, whether %fs:0 was
    restored from the registration, the items done, and the constant eax
    holds (None: not known)."""

    def __init__(self, esp=None, restored=frozenset(), chain=frozenset(), unlinked=False, items=frozenset(), eax=None):
        self.esp, self.restored, self.chain, self.unlinked, self.items = esp, restored, chain, unlinked, items
        self.eax = eax

    def key(self):
        return (self.esp, self.restored, self.chain, self.unlinked, self.items, self.eax)

    def meet(self, other):
        return State(self.esp if self.esp == other.esp else None, self.restored & other.restored,
                     self.chain & other.chain, self.unlinked and other.unlinked, self.items & other.items,
                     self.eax if self.eax == other.eax else None)

    def but(self, **kw):
        s = State(*self.key())
        for k, v in kw.items():
            setattr(s, k, v)
        return s


def moved(esp, n):
    return None if esp is None else (esp[0], esp[1] + n)


def at_entry(esp, offset):
    """Whether esp stands at this offset from the guard's entry."""
    return esp is not None and esp == ("entry", offset)


# The handler's second argument: the registration it was called for.
HANDLER_REGISTRATION = ("handler", 8)


class Guard:
    def __init__(self, path):
        self.obj = check_emms.Object(path)
        self.findings = []
        self.summaries = {}

    def fn(self, name):
        f = self.obj.functions.get(name)
        if f is None:
            self.findings.append(Finding("missing", "no function %s" % name))
        return f

    def entry_layout(self, guard):
        """The slot (offset from entry) of each register the entry pushes
        and of the registration it puts on %fs:0, walking from the entry
        until the registration is in place."""
        slots, off, key = {}, 0, guard.entry
        while key in self.obj.insns and guard.contains(key):
            insn = self.obj.insns[key]
            ops = operands(insn)
            if insn.mnemonic in ("push", "pushl"):
                off -= 4
                r = reg32(ops[0]) if ops else None
                if r in KEPT:
                    slots[r] = off
            elif insn.mnemonic in ("mov", "movl") and ops == ["%esp", "%fs:0x0"]:
                return slots, off
            elif insn.is_call() or insn.is_jmp() or insn.is_jcc() or insn.is_ret():
                break
            key = (insn.section, insn.next_addr)
        self.findings.append(Finding("registration", "the entry puts no registration of its own on %fs:0"))
        return slots, None

    def foreign_calls(self, guard):
        """The calls of the guard through a pointer that is no import."""
        return [i for i in guard.insns if i.is_call() and self.obj.jump_target(i) is None
                and not any(sym.startswith("__imp_") for _, sym in i.relocs)]

    def keeps_eax(self, name):
        """Whether a function of the object calls nothing and writes no eax."""
        unknown = object()
        return all(not i.is_call() and self.eax_after(i, State(eax=unknown)) is unknown
                   for i in self.obj.functions[name].insns)

    def eax_after(self, insn, st):
        """The constant eax holds after insn (None: not known)."""
        m, ops = insn.mnemonic, operands(insn)
        if insn.is_call():
            target = self.obj.jump_target(insn)
            owner = self.obj.owner(target[1]) if target and target[0] == "here" else None
            return st.eax if owner is not None and self.keeps_eax(owner.name) else None
        if m in ("xor", "xorl", "sub", "subl") and ops == ["%eax", "%eax"]:
            return 0
        if m in ("mov", "movl") and len(ops) == 2 and reg32(ops[1]) == "eax":
            return int(ops[0][1:], 0) if ops[0].startswith("$") and reg32(ops[1]) == ops[1][1:] else None
        if m in WRITES_EAX or (m not in NO_WRITE and ops and reg32(ops[-1]) == "eax"):
            return None
        return st.eax

    def summary(self, name):
        """The items a function of the object does on every path to its ret."""
        if name not in self.summaries:
            self.summaries[name] = frozenset()
            f = self.obj.functions[name]
            rets = []
            self.walk(f.entry, State(esp=("entry", 0)), lambda insn, st: rets.append(st.items), f, None)
            self.summaries[name] = frozenset.intersection(*rets) if rets else frozenset()
        return self.summaries[name]

    def step(self, insn, st, slots, registration):
        """The state after insn; None where the path ends."""
        m, ops = insn.mnemonic, operands(insn)
        items = st.items
        eax = self.eax_after(insn, st)
        if eax != st.eax:
            st = st.but(eax=eax)
        if m == "cld":
            return st.but(items=items | {"cld"})
        if m == "std":
            return st.but(items=items - {"cld"})
        if m in ("fninit", "fnclex", "fclex"):
            return st.but(items=items | {"x87"})
        if m == "fldcw":
            return st.but(items=items | {"fcw"})
        if m == "ldmxcsr":
            return st.but(items=items | {"mxcsr"})
        if insn.is_call():
            target = self.obj.jump_target(insn)
            done = frozenset()
            if target and target[0] == "here":
                owner = self.obj.owner(target[1])
                if owner is not None:
                    done = self.summary(owner.name)
            # A callee keeps ebx, esi, edi and ebp, may change eax, ecx and
            # edx, and pops its arguments if it is stdcall (name@bytes).
            chain = st.chain - {"eax", "ecx", "edx"}
            popped = [int(re.search(r"@(\d+)$", sym).group(1)) for _, sym in insn.relocs if re.search(r"@\d+$", sym)]
            return st.but(items=items | done, chain=chain, esp=moved(st.esp, popped[0]) if popped else st.esp)
        esp = st.esp
        if m in ("push", "pushl"):
            return st.but(esp=moved(esp, -4))
        if m in ("pop", "popl"):
            dst = ops[0] if ops else ""
            new = st.but(esp=moved(esp, 4))
            if dst == "%fs:0x0":
                new.unlinked = registration is not None and at_entry(esp, registration)
                return new
            r = reg32(dst)
            if r == "esp":
                new.esp = None
            if r in KEPT:
                new.restored = (st.restored | {r}) if r in slots and at_entry(esp, slots[r]) else st.restored - {r}
            new.chain = st.chain - {r}
            return new
        if m in ("add", "addl", "sub", "subl") and len(ops) == 2 and ops[1] == "%esp":
            n = int(ops[0][1:], 0) if ops[0].startswith("$") else None
            if n is None:
                return st.but(esp=None)
            return st.but(esp=moved(esp, n if m.startswith("add") else -n))
        if m in ("mov", "movl") and len(ops) == 2:
            src, dst = ops
            r = reg32(dst)
            new = st.but()
            if dst == "%fs:0x0":
                new.unlinked = False
                return new
            if r is None:
                return new
            new.chain = st.chain - {r}
            # The head of the chain, a register holding a link, or the next
            # link through one.
            a = mem(src)
            stack_slot = moved(esp, a[0]) if a and a[1] == "esp" and a[2] is None else None
            link = (src == "%fs:0x0" or reg32(src) in st.chain
                    or bool(a and a[0] == 0 and a[1] in st.chain and a[2] is None)
                    or stack_slot == HANDLER_REGISTRATION)
            if r == "esp":
                new.esp = ("entry", registration) if link and registration is not None else None
                return new
            if link:
                new.chain = new.chain | {r}
            if r in KEPT:
                from_slot = r in slots and at_entry(stack_slot, slots[r])
                new.restored = (st.restored | {r}) if from_slot else st.restored - {r}
            return new
        # Anything else that writes a register: it holds no saved value or link.
        if m not in NO_WRITE and ops:
            r = reg32(ops[-1])
            if r:
                new = st.but(chain=st.chain - {r})
                if r == "esp":
                    new.esp = None
                if r in KEPT:
                    new.restored = st.restored - {r}
                return new
        return st

    def skips_only_ldmxcsr(self, insn, target):
        """A conditional jump over one ldmxcsr and nothing else."""
        nxt = self.obj.insns.get((insn.section, insn.next_addr))
        return nxt is not None and nxt.mnemonic == "ldmxcsr" and (nxt.section, nxt.next_addr) == target

    def walk(self, start, state, at_ret, scope, layout):
        """Runs the states forward from start to a fixpoint; calls at_ret
        with each ret of scope reached and its state."""
        slots, registration = layout or ({}, None)
        states, work = {}, [(start, state)]
        while work:
            key, st = work.pop()
            if key in states:
                merged = states[key].meet(st)
                if merged.key() == states[key].key():
                    continue
                st = merged
            states[key] = st
            insn = self.obj.insns.get(key)
            if insn is None:
                continue
            if insn.is_ret():
                if scope.contains(key):
                    at_ret(insn, st)
                continue
            if insn.is_stop():
                continue
            out = self.step(insn, st, slots, registration)
            if out is None:
                continue
            fall = (insn.section, insn.next_addr)
            if insn.is_jmp() or insn.is_jcc():
                target = self.obj.jump_target(insn)
                if target and target[0] == "here":
                    taken = out
                    if insn.is_jcc() and self.skips_only_ldmxcsr(insn, target[1]):
                        taken = out.but(items=out.items | {"mxcsr"})
                    work.append((target[1], taken))
                if insn.is_jcc():
                    work.append((fall, out))
                continue
            work.append((fall, out))
        return states

    def check(self):
        guard, handler = self.fn(GUARD), self.fn(HANDLER)
        if guard is None or handler is None:
            return self.findings
        layout = self.entry_layout(guard)
        slots, registration = layout
        for r in KEPT:
            if r not in slots:
                self.findings.append(Finding(r, "the entry does not push %s" % r))
        calls = self.foreign_calls(guard)
        if len(calls) != 1:
            self.findings.append(Finding("call", "%d calls through a pointer in the guard, 1 expected" % len(calls)))
            return self.findings
        call = calls[0]
        # What the outcome must be on each way back: 0, or any constant but 0.
        starts = [("the return from the call at %s" % call.where(), (call.section, call.next_addr), State(),
                   lambda eax: eax == 0, "returns eax not known to be 0 (it returned)"),
                  ("the exception handler", handler.entry, State(esp=("handler", 0)),
                   lambda eax: eax is not None and eax != 0,
                   "returns eax not known to be a constant other than 0 (it raised), whatever the code")]
        for origin, start, first, outcome_ok, outcome_text in starts:
            reported = set()

            def at_ret(insn, st, origin=origin, reported=reported):
                def report(kind, text):
                    if kind not in reported:
                        reported.add(kind)
                        self.findings.append(Finding(kind, "from %s, the ret at %s %s" % (origin, insn.where(), text)))
                if st.esp is None or st.esp[0] != "entry":
                    report("stack", "runs on an esp not taken from the registration chain")
                elif st.esp[1] != 0:
                    report("stack", "returns with esp %+d bytes from the return address" % st.esp[1])
                for r in KEPT:
                    if r not in st.restored:
                        report(r, "leaves %s not loaded from the slot the entry saved it in" % r)
                if not st.unlinked:
                    report("chain", "leaves %fs:0 not restored from the registration")
                for item, text in ITEMS.items():
                    if item not in st.items:
                        report(item, "is reached on a path that never %s" % text)
                if not outcome_ok(st.eax):
                    report("outcome", outcome_text)

            self.walk(start, first, at_ret, guard, layout)
        return self.findings


def check(path):
    return Guard(path).check()


def main(argv):
    if len(argv) < 2:
        print("usage: %s spiguard-i686.S.obj..." % argv[0])
        return 2
    status = 0
    for path in argv[1:]:
        findings = check(path)
        shown = "/".join(path.split("/")[-2:])
        for f in findings:
            print("FAIL: %s: %s" % (shown, f.text))
        if findings:
            status = 1
        else:
            print("ok: %s: every path back from the plug-in and from the handler restores ebx, esi, edi, ebp "
                  "and esp from the guard's own frame, the chain, the direction flag, the x87 and MXCSR, and "
                  "returns its own outcome" % shown)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
