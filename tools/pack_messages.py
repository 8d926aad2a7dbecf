#!/usr/bin/env python3
"""Builds a packed message table from a readable source table.

Source: '@language <LANGID> <name>' once, then lines '<number> "<text>"' (escapes \\n, \\", \\\\).
The table becomes a Windows .res image of string-table blocks (block k = name k+1, strings
16k..16k+15), LZ77-packed into the component's format:
  LANGID (2) | packed size P (2) | name length N (2) | name (N) | expanded size (4) | tokens (P-4)
Outputs (any of): --cpp (C++ source defining DefaultMessageTable), --res (the unpacked image),
--packed (the packed table as a binary file).
'pack_messages.py --lz77 <in> <out> [<in> <out>...]' packs files into bare LZ77 blocks.
"""
import argparse
import struct
import sys

RING = 4096
RING_START = 0xFF0
MIN_MATCH = 3
MAX_MATCH = 18
MAX_CANDIDATES = 64  # earlier positions tried per match; more packs a little tighter, slower
MEMORY_FLAGS = 0x1030


def parse_source(path):
    langid, name, messages = None, None, {}
    with open(path, encoding="utf-8") as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.rstrip("\r\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if line.startswith("@language"):
                parts = line.split()
                if len(parts) != 3:
                    sys.exit(f"{path}:{lineno}: '@language <LANGID> <name>' expected")
                langid, name = int(parts[1], 0), parts[2]
                continue
            number, _, rest = line.partition(" ")
            rest = rest.strip()
            if not number.isdigit() or len(rest) < 2 or rest[0] != '"' or rest[-1] != '"':
                sys.exit(f"{path}:{lineno}: '<number> \"<text>\"' expected")
            text, body, i = [], rest[1:-1], 0
            while i < len(body):
                c = body[i]
                if c == "\\" and i + 1 < len(body):
                    esc = body[i + 1]
                    text.append({"n": "\n", '"': '"', "\\": "\\"}.get(esc))
                    if text[-1] is None:
                        sys.exit(f"{path}:{lineno}: unknown escape \\{esc}")
                    i += 2
                    continue
                text.append(c)
                i += 1
            n = int(number)
            if n in messages:
                sys.exit(f"{path}:{lineno}: message {n} given twice")
            if not text:
                sys.exit(f"{path}:{lineno}: empty text")
            messages[n] = "".join(text)
    if langid is None:
        sys.exit(f"{path}: no @language line")
    return langid, name, messages


def res_entry(type_id, name_id, langid, data, memory_flags):
    header = struct.pack("<II", len(data), 32)
    header += struct.pack("<HHHH", 0xFFFF, type_id, 0xFFFF, name_id)
    header += struct.pack("<IHHII", 0, memory_flags, langid, 0, 0)
    entry = header + data
    return entry + b"\0" * (-len(entry) % 4)


def build_res(langid, messages):
    out = bytearray(res_entry(0, 0, 0, b"", 0))  # the customary empty first entry
    blocks = {}
    for n, text in messages.items():
        blocks.setdefault(n // 16, {})[n % 16] = text
    for k in sorted(blocks):
        data = bytearray()
        for i in range(16):
            units = blocks[k].get(i, "").encode("utf-16-le")
            data += struct.pack("<H", len(units) // 2) + units
        out += res_entry(6, k + 1, langid, bytes(data), MEMORY_FLAGS)
    return bytes(out)


def pack_lz77(data):
    """Greedy LZ77 over a 4096-byte ring that starts zero-filled with its write position at 0xFF0."""
    # The history before the data is the ring's initial zeros, so runs of zeros can refer to it.
    hist = b"\0" * RING + data
    base = RING
    chains = {}
    tokens = bytearray()
    group, items, nitems, flags = None, bytearray(), 0, 0

    def flush():
        nonlocal items, nitems, flags
        if nitems:
            tokens.append(flags)
            tokens.extend(items)
        items, nitems, flags = bytearray(), 0, 0

    def add_key(pos):
        if pos + MIN_MATCH <= len(hist):
            chains.setdefault(hist[pos:pos + MIN_MATCH], []).append(pos)

    for pos in range(RING - MAX_MATCH, RING):
        add_key(pos)
    i = base
    while i < len(hist):
        best_len, best_pos = 0, 0
        limit = min(MAX_MATCH, len(hist) - i)
        if limit >= MIN_MATCH:
            cands = chains.get(hist[i:i + MIN_MATCH], [])
            tried = 0
            for j in reversed(cands):
                if i - j >= RING:  # the slot would already be overwritten
                    break
                length = 0
                while length < limit and hist[j + length] == hist[i + length]:
                    length += 1
                if length > best_len:
                    best_len, best_pos = length, j
                    if length == limit:
                        break
                tried += 1
                if tried >= MAX_CANDIDATES:
                    break
        if best_len >= MIN_MATCH:
            q = (RING_START + best_pos - base) % RING
            items += bytes((q & 0xFF, ((q >> 4) & 0xF0) | (best_len - MIN_MATCH)))
            step = best_len
        else:
            flags |= 1 << nitems
            items.append(hist[i])
            step = 1
        nitems += 1
        if nitems == 8:
            flush()
        for p in range(i, i + step):
            add_key(p)
        i += step
    flush()
    return struct.pack("<I", len(data)) + bytes(tokens)


def expand_lz77(block):
    """Reference expander, used to check every table before it is written."""
    size = struct.unpack_from("<I", block)[0]
    ring = bytearray(RING)
    w = RING_START
    out = bytearray()
    i = 4

    def put(b):
        nonlocal w
        ring[w] = b
        w = (w + 1) % RING
        out.append(b)

    while i < len(block):
        flags = block[i]
        i += 1
        for bit in range(8):
            if flags & (1 << bit):
                if i >= len(block):
                    break
                put(block[i])
                i += 1
            else:
                if i + 1 >= len(block):
                    i = len(block)
                    break
                q = block[i] | ((block[i + 1] & 0xF0) << 4)
                length = (block[i + 1] & 0x0F) + MIN_MATCH
                i += 2
                for _ in range(length):
                    put(ring[q])
                    q = (q + 1) % RING
    if len(out) != size:
        raise ValueError("expanded size differs")
    return bytes(out)


def packed_table(langid, name, image):
    block = pack_lz77(image)
    if expand_lz77(block) != image:
        sys.exit("LZ77 round trip failed")
    if len(block) > 0xFFFF:
        sys.exit("packed block larger than 65535 bytes")
    name_bytes = name.encode("cp1252")
    return struct.pack("<HHH", langid, len(block), len(name_bytes)) + name_bytes + block


def cpp_source(table, symbol):
    lines = ["// Generated by tools/pack_messages.py from the readable message table; do not edit.",
             '#include "zip/ZMDefMsgs.h"', "",
             f"const uint8_t {symbol}[] = {{"]
    for k in range(0, len(table), 16):
        lines.append("    " + ", ".join(f"0x{b:02X}" for b in table[k:k + 16]) + ",")
    lines += ["};", f"const size_t {symbol}Size = sizeof {symbol};", ""]
    return "\n".join(lines)


def write_if_changed(path, data):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) >= 4 and len(sys.argv) % 2 == 0 and sys.argv[1] == "--lz77":
        # Packs files into bare LZ77 blocks (size field + tokens), for tests: in out [in out...].
        for source, target in zip(sys.argv[2::2], sys.argv[3::2]):
            with open(source, "rb") as f:
                block = pack_lz77(f.read())
            with open(target, "wb") as f:
                f.write(block)
        return
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("sources", nargs="+", help="one table; several only with --packed (back to back)")
    ap.add_argument("--cpp")
    ap.add_argument("--symbol", default="DefaultMessageTable")
    ap.add_argument("--res")
    ap.add_argument("--packed")
    args = ap.parse_args()
    if len(args.sources) > 1 and (args.cpp or args.res):
        sys.exit("--cpp and --res take one source table")
    tables = bytearray()
    for source in args.sources:
        langid, name, messages = parse_source(source)
        image = build_res(langid, messages)
        table = packed_table(langid, name, image)
        tables += table
    if args.res:
        write_if_changed(args.res, image)
    if args.packed:
        write_if_changed(args.packed, bytes(tables))
    if args.cpp:
        write_if_changed(args.cpp, cpp_source(table, args.symbol).encode())


if __name__ == "__main__":
    main()
