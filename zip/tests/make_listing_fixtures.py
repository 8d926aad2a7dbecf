#!/usr/bin/env python3
"""Archives for the directory listing tests: made by Info-ZIP zip and 7-Zip, plus hand-built
valid and damaged ones. Usage: make_listing_fixtures.py OUTDIR"""
import os, shutil, struct, subprocess, sys, zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def put(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)


def build(entries, comment=b'', prefix=b'', host=0, made=20, move_offsets=True, flags=0):
    """entries: list of (name bytes, data bytes, file comment bytes, extra bytes). Returns
    (archive bytes, offset of the central directory, its size)."""
    body = bytearray(prefix)
    central = bytearray()
    base = len(prefix) if move_offsets else 0
    for name, data, fcomment, extra in entries:
        crc = zlib.crc32(data)
        off = len(body) - len(prefix) + base
        body += struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, flags, 0, 0, 0x21, crc, len(data), len(data),
                            len(name), 0) + name + data
        central += struct.pack('<IBBHHHHHIIIHHHHHII', 0x02014B50, made, host, 20, flags, 0, 0, 0x21, crc,
                               len(data), len(data), len(name), len(extra), len(fcomment), 0, 0,
                               0x10 if name.endswith(b'/') else 0x20, off) + name + extra + fcomment
    cd_off = len(body) - len(prefix) + base
    eocd = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(entries), len(entries), len(central), cd_off,
                       len(comment)) + comment
    return bytes(body + central + eocd), cd_off, len(central)


def tool(cmd, cwd):
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=dict(os.environ, LC_ALL='C.UTF-8'))


# Archives from the two outside tools: folder entries, an empty folder, a non-ASCII name, comments.
src = os.path.join(out, 'src')
shutil.rmtree(src, ignore_errors=True)
os.makedirs(os.path.join(src, 'sub', 'empty'))
with open(os.path.join(src, 'a.txt'), 'wb') as f:
    f.write(b'hello\n')
with open(os.path.join(src, 'sub', 'caf\u00e9.txt'), 'wb') as f:
    f.write(b'x' * 1000)
for n in ('infozip.zip', 'sevenzip.zip'):
    if os.path.exists(os.path.join(out, n)):
        os.remove(os.path.join(out, n))
subprocess.run(['zip', '-q', '-r', '-z', '../infozip.zip', '.'], cwd=src, check=True, input=b'Info-ZIP comment\n',
               env=dict(os.environ, LC_ALL='C.UTF-8'))
subprocess.run(['zip', '-q', '-c', '../infozip.zip', 'a.txt'], cwd=src, check=True, input=b'file note\n',
               env=dict(os.environ, LC_ALL='C.UTF-8'))
tool(['7z', 'a', '-tzip', '-bd', '../sevenzip.zip', '.'], src)
shutil.rmtree(src)

# Hand-built: OEM name (host 0), long name, UTF-8 flagged name, comments.
oem = [(b'dir/', b'', b'', b''), (b'dir/caf\x82.txt', b'abc', b'n\x82', b'\x55\x54\x01\x00\x00'),
       (b'top.txt', b'hello', b'', b'')]
arc, cd_off, cd_size = build(oem, comment=b'arch\x82')
put('oem.zip', arc)
put('utf8.zip', build([('na\u00efve.txt'.encode(), b'1', b'', b'')], flags=0x800)[0])
long_name = b'd/' + b'n' * 300 + b'.txt'
put('longname.zip', build([(long_name, b'long', b'', b'')])[0])
put('bigcomment.zip', build(oem, comment=b'c' * 65535)[0])

# Behind a stub: offsets moved (a proper self-extractor) or not (warning, still listed).
stub = b'MZ' + b'\0' * 510
put('sfx_moved.exe', build(oem, prefix=stub)[0])
put('sfx_unmoved.exe', build(oem, prefix=stub, move_offsets=False)[0])

# Bytes behind the end record.
bare = build(oem)[0]
put('tail_zeros.zip', bare + b'\0' * 10)
put('tail_text.zip', bare + b'0123456789')
put('tail_600.zip', bare + b'\0' * 600)
put('tail_comment.zip', arc + b'\0' * 10)  # the comment's last byte counts too
put('tail_letter.zip', build(oem, comment=b'note')[0] + b'\0')

# Damaged directories.
d = bytearray(arc)
d[cd_off:cd_off + 4] = b'PK\x09\x09'
put('bad_sig.zip', bytes(d))
eocd = len(arc) - 22 - 5
d = bytearray(arc)
struct.pack_into('<H', d, eocd + 10, 60000)  # more entries than the directory holds
struct.pack_into('<H', d, eocd + 8, 60000)
put('too_many.zip', bytes(d))
d = bytearray(arc)
struct.pack_into('<H', d, eocd + 10, 2)  # fewer: the end record does not follow the last header read
struct.pack_into('<H', d, eocd + 8, 2)
put('too_few.zip', bytes(d))
d = bytearray(arc)
struct.pack_into('<H', d, eocd + 6, 1)  # directory on another disk
put('span.zip', bytes(d))
d = bytearray(arc)
struct.pack_into('<I', d, eocd + 12, 0xFFFFFF00)  # directory larger than the file
put('huge_cd.zip', bytes(d))
d = bytearray(arc)
struct.pack_into('<H', d, cd_off + 28, 0xFFFF)  # name runs past the end
put('bad_namelen.zip', bytes(d))
d = bytearray(arc)
struct.pack_into('<H', d, eocd + 20, 0xFFFF)  # archive comment longer than the file
put('bad_commentlen.zip', bytes(d))
# A truncated archive: the end record cut off.
put('truncated.zip', arc[:cd_off + 30])
put('twentytwo.bin', b'x' * 22)
put('ten.bin', b'x' * 10)
put('empty.zip', struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 0, 0, 0, 0, 0))
# Parts of split sets: no end record.
part = struct.pack('<II', 0x08074B50, 0x04034B50) + b'\0' * 100
put('split.z02', part)
put('split.z01', part)
put('plain.z02', b'\0' * 108)
