#!/usr/bin/env python3
"""Lists an archive with Python's zipfile after a full CRC test: name, size, CRC, method, flags per line."""
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad is not None:
        print("BAD", bad)
        sys.exit(1)
    for i in z.infolist():
        sys.stdout.buffer.write(("%s\t%d\t%08x\t%d\t%d\n" % (i.filename, i.file_size, i.CRC, i.compress_type, i.flag_bits)).encode("utf-8"))
