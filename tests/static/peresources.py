#!/usr/bin/env python3
"""Lists the resources of a PE file, one line each, for the static checks.

usage: peresources.py FILE

  resource TYPE NAME LANGUAGE [facts]

TYPE is a number or a name (TYPELIB); the facts say what the checks need:
the string ids of a string-table block, the fixed fields and the strings of
a version block, the system kind of a type library.
"""
import struct
import sys

RT_STRING, RT_VERSION = 6, 16
TYPE_NAMES = {RT_STRING: 'STRING', RT_VERSION: 'VERSION'}


class PE:
    def __init__(self, data):
        self.d = data
        pe, = struct.unpack_from('<I', data, 0x3C)
        if data[pe:pe + 4] != b'PE\0\0':
            raise SystemExit('not a PE file')
        nsections, = struct.unpack_from('<H', data, pe + 6)
        optsize, = struct.unpack_from('<H', data, pe + 20)
        opt = pe + 24
        magic, = struct.unpack_from('<H', data, opt)
        dirs = opt + (96 if magic == 0x10B else 112)
        self.rsrc_rva, self.rsrc_size = struct.unpack_from('<II', data, dirs + 8 * 2)
        self.sections = []
        for i in range(nsections):
            s = opt + optsize + 40 * i
            vsize, va, rawsize, raw = struct.unpack_from('<IIII', data, s + 8)
            self.sections.append((va, max(vsize, rawsize), raw))

    def offset(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise SystemExit('address 0x%x outside every section' % rva)

    def resources(self):
        """(type, name, language, bytes) of every resource."""
        base = self.offset(self.rsrc_rva)

        def entries(pos):
            named, ids = struct.unpack_from('<HH', self.d, base + pos + 12)
            for i in range(named + ids):
                key, target = struct.unpack_from('<II', self.d, base + pos + 16 + 8 * i)
                if key & 0x80000000:
                    at = base + (key & 0x7FFFFFFF)
                    n, = struct.unpack_from('<H', self.d, at)
                    key = self.d[at + 2:at + 2 + 2 * n].decode('utf-16-le')
                yield key, target

        for rtype, tdir in entries(0):
            for name, ndir in entries(tdir & 0x7FFFFFFF):
                for lang, leaf in entries(ndir & 0x7FFFFFFF):
                    rva, size = struct.unpack_from('<II', self.d, base + leaf)
                    at = self.offset(rva)
                    yield rtype, name, lang, self.d[at:at + size]


def string_ids(block, data):
    ids, pos = [], 0
    for i in range(16):
        n, = struct.unpack_from('<H', data, pos)
        if n:
            ids.append(str((block - 1) * 16 + i))
        pos += 2 + 2 * n
    return 'ids=' + ','.join(ids)


def version_facts(data):
    facts = []

    def node(pos, path):
        length, vlength, vtype = struct.unpack_from('<HHH', data, pos)
        end, at = pos + length, pos + 6
        key_end = at
        while data[key_end:key_end + 2] != b'\0\0':
            key_end += 2
        key = data[at:key_end].decode('utf-16-le')
        at = (key_end + 2 + 3) & ~3
        if vlength:
            size = vlength * 2 if vtype == 1 else vlength
            value = data[at:at + size]
            if key == 'VS_VERSION_INFO':
                f = struct.unpack_from('<13I', value)
                facts.append('fileversion=%d.%d.%d.%d' % (f[2] >> 16, f[2] & 0xFFFF, f[3] >> 16, f[3] & 0xFFFF))
                facts.append('productversion=%d.%d.%d.%d' % (f[4] >> 16, f[4] & 0xFFFF, f[5] >> 16, f[5] & 0xFFFF))
                facts.append('fileflags=0x%x fileos=0x%x filetype=0x%x' % (f[7] & f[6], f[8], f[9]))
            elif vtype == 1:
                facts.append('%s="%s"' % ('/'.join(path[1:] + [key]), value.decode('utf-16-le').rstrip('\0')))
            else:
                facts.append('%s=%s' % (key, value.hex()))
            at = (at + size + 3) & ~3
        while at < end:
            at = (node(at, path + [key]) + 3) & ~3
        return end

    node(0, [])
    return ' '.join(facts)


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    with open(sys.argv[1], 'rb') as f:
        pe = PE(f.read())
    for rtype, name, lang, data in pe.resources():
        facts = ''
        if rtype == RT_STRING:
            facts = string_ids(name, data)
        elif rtype == RT_VERSION:
            facts = version_facts(data)
        elif rtype == 'TYPELIB' and data[:4] == b'MSFT':
            facts = 'syskind=%d' % (struct.unpack_from('<I', data, 0x14)[0] & 0xF)
        print('resource %s %s %s %s' % (TYPE_NAMES.get(rtype, rtype), name, lang, facts))


if __name__ == '__main__':
    main()
