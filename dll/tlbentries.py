#!/usr/bin/env python3
"""Writes the entry points of a type library's module functions.

widl records every entry("name") of a module function as the string "#"
instead of the name. This reads the names from the IDL's module blocks and
stores them in the widl-made type library, in place. A library whose entries
already read right is left as it is.

usage: tlbentries.py quimbrel.idl quimbrel.tlb
"""
import re
import struct
import sys

HELPDLLFLAG = 0x100
SEG_NAME, SEG_STRING = 7, 8
TKIND_MODULE = 2
TYPEINFO_SIZE = 0x64
FKCCIC_ORDINAL_ENTRY = 0x2000
OPT_ENTRY = 32  # byte offset of oEntry in a function record


def idl_entries(text):
    """{function name: entry name} over every module block of the IDL."""
    entries = {}
    for body in re.findall(r'\bmodule\s+\w+\s*\{(.*?)\}', text, re.S):
        for attrs, name in re.findall(r'\[([^\]]*)\][^\[;(]*?\b(\w+)\s*\(', body):
            m = re.search(r'\bentry\s*\(\s*"([^"]*)"\s*\)', attrs)
            if m:
                entries[name] = m.group(1)
    return entries


class TypeLib:
    def __init__(self, data):
        self.d = bytearray(data)
        if self.d[:4] != b'MSFT':
            raise SystemExit('not an MSFT type library')
        varflags, = self.i32(0x14)
        self.ntypes, = self.i32(0x20)
        pos = 0x54 + (4 if varflags & HELPDLLFLAG else 0)
        self.segdir = pos + 4 * self.ntypes

    def i32(self, pos, n=1):
        return struct.unpack_from('<%di' % n, self.d, pos)

    def put32(self, pos, value):
        struct.pack_into('<i', self.d, pos, value)

    def seg(self, index):
        return self.i32(self.segdir + 16 * index, 2)

    def typeinfo(self, index):
        return self.seg(0)[0] + TYPEINFO_SIZE * index

    def name(self, offset):
        pos = self.seg(SEG_NAME)[0] + offset
        length = self.d[pos + 8]
        return self.d[pos + 12:pos + 12 + length].decode('latin-1')

    def string(self, offset):
        pos = self.seg(SEG_STRING)[0] + offset
        length = struct.unpack_from('<H', self.d, pos)[0]
        return self.d[pos + 2:pos + 2 + length].decode('latin-1')

    def module_functions(self):
        """(record position, function name) of every module function."""
        for t in range(self.ntypes):
            base = self.typeinfo(t)
            if self.i32(base)[0] & 0xF != TKIND_MODULE:
                continue
            memoffset, = self.i32(base + 4)
            celement, = self.i32(base + 0x18)
            nfuncs, nvars = celement & 0xFFFF, (celement >> 16) & 0xFFFF
            infolen, = self.i32(memoffset)
            names = memoffset + 4 + infolen + 4 * (nfuncs + nvars)
            rec = memoffset + 4
            for f in range(nfuncs):
                yield rec, self.name(self.i32(names + 4 * f)[0])
                rec += self.i32(rec)[0] & 0xFFFF

    def insert_strings(self, strings):
        """Appends the strings to the string segment; returns their offsets."""
        start, length = self.seg(SEG_STRING)
        blob, offsets = bytearray(), []
        for s in strings:
            raw = s.encode('latin-1')
            offsets.append(length + len(blob))
            chunk = struct.pack('<H', len(raw)) + raw
            blob += chunk + b'W' * (-len(chunk) % 4)
        at, delta = start + length, len(blob)
        self.d[at:at] = blob
        # Everything placed after the string segment moves down by delta.
        for i in range(15):
            pos = self.segdir + 16 * i
            off, = self.i32(pos)
            if i == SEG_STRING:
                self.put32(pos + 4, length + delta)
            elif off != -1 and off >= at:
                self.put32(pos, off + delta)
        for t in range(self.ntypes):
            pos = self.typeinfo(t) + 4
            memoffset, = self.i32(pos)
            if memoffset >= at:
                self.put32(pos, memoffset + delta)
        return offsets


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    idl_path, tlb_path = sys.argv[1:]
    with open(idl_path, 'rb') as f:
        wanted = idl_entries(f.read().decode('latin-1'))
    with open(tlb_path, 'rb') as f:
        tlb = TypeLib(f.read())

    todo = []
    for rec, name in tlb.module_functions():
        if name not in wanted:
            continue
        nargs = struct.unpack_from('<h', tlb.d, rec + 20)[0]
        fkccic, = tlb.i32(rec + 16)
        optional = (tlb.i32(rec)[0] & 0xFFFF) - 12 * nargs
        if fkccic & 0x1000:
            optional -= 4 * nargs
        if optional <= OPT_ENTRY:
            raise SystemExit('%s: no entry field in the record of %s' % (tlb_path, name))
        if not fkccic & FKCCIC_ORDINAL_ENTRY and tlb.string(tlb.i32(rec + OPT_ENTRY)[0]) == wanted[name]:
            continue
        todo.append(name)
    missing = set(wanted) - {name for _, name in tlb.module_functions()}
    if missing:
        raise SystemExit('%s: module functions not found: %s' % (tlb_path, ', '.join(sorted(missing))))
    if not todo:
        return

    offsets = dict(zip(todo, tlb.insert_strings([wanted[n] for n in todo])))
    for rec, name in tlb.module_functions():
        if name in offsets:
            fkccic, = tlb.i32(rec + 16)
            tlb.put32(rec + 16, fkccic & ~FKCCIC_ORDINAL_ENTRY)
            tlb.put32(rec + OPT_ENTRY, offsets[name])
    with open(tlb_path, 'wb') as f:
        f.write(tlb.d)


if __name__ == '__main__':
    main()
