#!/usr/bin/env python3
"""mkisofs.exe under Wine: an image of a folder with Unicode names, hidden files, a deep tree and a
path past 260 characters, read back natively by xorriso (Rock Ridge, Joliet), bsdtar (libarchive,
Rock Ridge), 7z (UDF), isoinfo and udfinfo. Arguments are quoted by the standard Windows rules, a folder given with a trailing backslash.
Then the failures that must leave an existing image alone.

usage: winrun_image.py MKISOFS_EXE WINE_RUN WORK_DIR"""
import os
import re
import shutil
import stat
import subprocess
import sys
import time

exe, wine_run, work = sys.argv[1:4]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


def run(*args):
    p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def windows(path):
    return "Z:" + path.replace("/", "\\")


def snapshot(root, skip_top=()):
    tree = {}
    for base, dirs, files in os.walk(root):
        rel = os.path.relpath(base, root)
        if rel == "." :
            dirs[:] = [d for d in dirs if d not in skip_top]
        for name in dirs + files:
            path = os.path.join(base, name)
            key = os.path.relpath(path, root)
            st = os.lstat(path)
            content = open(path, "rb").read() if name in files else None
            tree[key] = (name in dirs, content, int(st.st_mtime))
    return tree


def diff(want, got):
    lines = ["missing: " + k for k in want if k not in got]
    lines += ["extra: " + k for k in got if k not in want]
    lines += ["differs: %s %r %r" % (k, want[k][2], got[k][2]) for k in want if k in got and want[k] != got[k]]
    return "\n".join(lines)


shutil.rmtree(work, ignore_errors=True)
src = os.path.join(work, "src")
os.makedirs(src)


def put(rel, data):
    path = os.path.join(src, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


put("hello.txt", b"Hello from Windows\r\n")
put("empty.bin", b"")
put("Привет мир/données é.txt", "unicode ✓".encode())
put("日本語フォルダ/ファイル名.txt", b"japanese")
put("emoji 😀 name.txt", b"outside the basic plane")
put("hidden and system.txt", b"attributes")
put("clash/a b.txt", b"1")
put("clash/a_b.txt", b"2")
put("clash/A+B.txt", b"3")
os.makedirs(os.path.join(src, "empty folder"))
deep = ""
for i in range(1, 13):
    deep = os.path.join(deep, "level%02d" % i)
    put(os.path.join(deep, "f%d.txt" % i), b"level %d" % i)
long_path = os.path.join(*(["a folder name of fifty characters for a long path"[:50]] * 6))
put(os.path.join(long_path, "beyond MAX_PATH.txt"), os.urandom(70000))
check(len(windows(os.path.join(src, long_path))) > 260, "the long path passes 260 characters")
stamp = 1400000000
for base, dirs, files in sorted(os.walk(src), key=lambda t: -len(t[0])):
    for name in files + dirs:
        stamp += 3607
        os.utime(os.path.join(base, name), (stamp, stamp))
code, out = run(wine_run, "cmd", "/c", "attrib", "+h", "+s", windows(os.path.join(src, "hidden and system.txt")))
want = snapshot(src)

# The whole tree through every view.
image = os.path.join(work, "image.iso")
label = 'Wine "quoted" label \\ -o x'
code, log = run(wine_run, exe, "-V", label, "-o", windows(image), "-l", "-J", "-joliet-long", "-R", "-udf",
                windows(src) + "\\")
check(code == 0, "mkisofs.exe exits with 0\n" + log)
check(re.search(r"^100\.00% done, estimate finish \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}$", log, re.M) is not None,
      "progress lines on standard error\n" + log)
for view, args in (("rockridge", ["xorriso", "-osirrox", "on", "-indev", image, "-extract", "/"]),
                   ("joliet", ["xorriso", "-read_fs", "norock", "-osirrox", "on", "-indev", image, "-extract", "/"]),
                   ("udf", ["7z", "x", "-y", "-tudf", "-o" + os.path.join(work, "udf"), image]),
                   ("bsdtar", ["bsdtar", "-xpf", image, "-C"])):
    dest = os.path.join(work, view)
    shutil.rmtree(dest, ignore_errors=True)
    if view == "bsdtar":
        os.makedirs(dest)
    code, out = run(*(args + [dest] if view != "udf" else args))
    check(code == 0, view + " extraction\n" + out)
    if view == "bsdtar":
        check(out == "", "bsdtar has nothing to complain about\n" + out)
    # xorriso shows the relocation folder (empty); libarchive leaves it out.
    d = diff(want, snapshot(dest, ("rr_moved",) if view == "rockridge" else ()))
    check(d == "", view + " view gives back the tree\n" + d)
code, out = run("isoinfo", "-d", "-i", image)
check("Volume id: " + label[:32].rstrip() + "\n" in out, "label in the primary descriptor\n" + out)
code, out = run("udfinfo", image)
check(code == 0 and "lvid=" + label + "\n" in out, "label in the UDF logical volume\n" + out)

# An image written inside the input folder, past 260 characters, is left out of itself, and so is
# what a killed run of the same target left (the name in another case, as Windows names match).
inside = os.path.join(src, long_path, "self.iso")
stale = os.path.join(src, long_path, ".SELF.iso.4242.tmp")
with open(stale, "wb") as f:
    f.write(b"what a killed run left")
for attempt in (1, 2):  # the second run meets the first image as well
    code, out = run(wine_run, exe, "-R", "-J", "-udf", "-o", windows(inside), windows(src))
    check(code == 0, "image inside the input folder, run %d\n%s" % (attempt, out))
    check("left out the image file itself" in out, "a line says the image is left out\n" + out)
    check("left out an earlier temporary image: " + windows(stale) in out, "a line says the stale one is left out\n" + out)
    code, out = run("xorriso", "-indev", inside, "-find", "/")
    paths = [line for line in out.splitlines() if line.startswith("'/")]
    check(any(p.endswith("/beyond MAX_PATH.txt'") for p in paths) and
          not any(p.endswith("/self.iso'") or p.endswith(".tmp'") for p in paths),
          "the image holds the tree but not itself\n" + out)
    check([n for n in os.listdir(os.path.dirname(inside)) if n.endswith(".tmp")] == [os.path.basename(stale)],
          "no temporary file left but the stale one")
os.remove(inside)
os.remove(stale)

# A link back to a parent (a reparse point under Wine) is left out, with a line, instead of walked forever.
loop_src = os.path.join(work, "loop")
os.makedirs(os.path.join(loop_src, "inner"))
with open(os.path.join(loop_src, "inner", "file.txt"), "wb") as f:
    f.write(b"once")
os.symlink("..", os.path.join(loop_src, "inner", "back up"))
code, out = run(wine_run, exe, "-R", "-J", "-o", windows(os.path.join(work, "loop.iso")), windows(loop_src))
check(code == 0, "a folder with a link back to its parent is imaged\n" + out)
check(re.search(r"^mkisofs: skipped .*back up$", out, re.M) is not None, "a line names the skipped link\n" + out)
code, out = run("xorriso", "-indev", os.path.join(work, "loop.iso"), "-find", "/")
check("'/inner/file.txt'" in out and "back up" not in out, "the loop is left out\n" + out)

# Failures leave the earlier image as it was and no temporary file.
out_dir = os.path.join(work, "out")
os.makedirs(out_dir)
kept = os.path.join(out_dir, "kept.iso")
for name, args, want_code in (
        ("missing folder", ["-o", windows(kept), "-R", windows(os.path.join(work, "nowhere"))], 1),
        ("output in a missing folder", ["-o", windows(os.path.join(work, "no", "x.iso")), windows(src)], 1),
        ("unknown option", ["-o", windows(kept), "-bogus", windows(src)], 2),
        ("no folder", ["-o", windows(kept)], 2)):
    with open(kept, "wb") as f:
        f.write(b"earlier image")
    code, out = run(wine_run, exe, *args)
    check(code == want_code, "%s: exit code %d\n%s" % (name, code, out))
    check(out.strip() != "", name + ": a line says why")
    check(open(kept, "rb").read() == b"earlier image", name + ": the earlier image is kept")
    check(os.listdir(out_dir) == ["kept.iso"], name + ": no temporary file is left: %r" % os.listdir(out_dir))

# -o naming a link (a POSIX link is what Wine shows as one) writes the file it leads to and keeps
# the link; an output that is no file on a disk (a fifo, a folder) is refused and left as it was.
real_dir = os.path.join(work, "real")
os.makedirs(real_dir)
link = os.path.join(out_dir, "link.iso")
os.symlink("../real/target.iso", link)
with open(os.path.join(real_dir, "target.iso"), "wb") as f:
    f.write(b"earlier image")
code, out = run(wine_run, exe, "-o", windows(link), "-R", windows(os.path.join(src, "clash")))
check(code == 0, "an image through a link\n" + out)
check(os.path.islink(link) and os.readlink(link) == "../real/target.iso", "the link is kept")
with open(os.path.join(real_dir, "target.iso"), "rb") as f:
    check(f.read(32774)[32769:] == b"CD001", "the file the link leads to holds the image")
check(sorted(os.listdir(out_dir)) == ["kept.iso", "link.iso"] and os.listdir(real_dir) == ["target.iso"],
      "no temporary file is left: %r %r" % (os.listdir(out_dir), os.listdir(real_dir)))
os.remove(link)
fifo, folder = os.path.join(out_dir, "fifo.iso"), os.path.join(out_dir, "folder.iso")
os.mkfifo(fifo)
os.makedirs(os.path.join(folder, "inside"))
for name, path, kind in (("fifo", fifo, stat.S_ISFIFO), ("folder", folder, stat.S_ISDIR)):
    code, out = run(wine_run, exe, "-o", windows(path), "-R", windows(os.path.join(src, "clash")))
    check(code == 1 and "not a regular file" in out, "-o naming a %s is refused\n%s" % (name, out))
    check(kind(os.lstat(path).st_mode), "the %s is left as it was" % name)
check(os.listdir(folder) == ["inside"], "the folder keeps what it held")
os.remove(fifo)
shutil.rmtree(folder)

# A device path is taken as it is, never as a network name: NUL is refused as no file, and a file
# named through the device namespace gets its image.
code, out = run(wine_run, exe, "-o", "\\\\.\\NUL", "-R", windows(os.path.join(src, "clash")))
check(code == 1 and "\\\\.\\NUL: not a regular file" in out, "-o naming the device NUL is refused\n" + out)
device_iso = os.path.join(out_dir, "device.iso")
code, out = run(wine_run, exe, "-o", "\\\\.\\" + windows(device_iso), "-R", windows(os.path.join(src, "clash")))
check(code == 0, "an image named through the device namespace\n" + out)
code, out = run("xorriso", "-indev", device_iso, "-find", "/")
check(code == 0 and "'/" in out, "xorriso reads the image named through the device namespace\n" + out)
os.remove(device_iso)

# A replaced image keeps its attributes and, under Wine, its mode (Windows's ReplaceFileW keeps its
# access lists, which Wine shows as the mode); a new one has none of them. What killed runs left under any process id
# this run may get neither stops it nor is touched.
def attributes(path):
    code, out = run(wine_run, "cmd", "/c", "attrib", windows(path))
    return out.split(windows(path))[0].replace(" ", "")


with open(kept, "wb") as f:
    f.write(b"earlier image")
for flag in ("+h", "+s"):  # one at a time: Wine's attrib takes only the last of several
    run(wine_run, "cmd", "/c", "attrib", flag, windows(kept))
check(attributes(kept) == "ASH", "the earlier image is hidden and a system file: %r" % attributes(kept))
os.chmod(kept, 0o640)
stale = ["." + "kept.iso.%d.tmp" % pid for pid in range(4, 1 << 17, 4)]
for name in stale:
    open(os.path.join(out_dir, name), "wb").close()
code, out = run(wine_run, exe, "-o", windows(kept), "-R", windows(os.path.join(src, "clash")))
check(code == 0, "an image beside what killed runs left\n" + out)
check(open(kept, "rb").read(32774)[32769:] == b"CD001", "the image is written")
check(attributes(kept) == "ASH", "the replaced image keeps its attributes: %r" % attributes(kept))
check(stat.S_IMODE(os.stat(kept).st_mode) == 0o640, "the replaced image keeps its mode: %o" % os.stat(kept).st_mode)
check(sorted(os.listdir(out_dir)) == sorted(stale + ["kept.iso"]), "the stale files are kept and no other is left")
check(all(os.path.getsize(os.path.join(out_dir, n)) == 0 for n in stale[:100]), "the stale files are untouched")
for name in stale:
    os.remove(os.path.join(out_dir, name))
fresh = os.path.join(out_dir, "fresh.iso")
code, out = run(wine_run, exe, "-o", windows(fresh), "-R", windows(os.path.join(src, "clash")))
check(code == 0 and attributes(fresh) == "A", "a new image has no such attributes: %r\n%s" % (attributes(fresh), out))
os.remove(fresh)
os.remove(kept)

# An image replacing one that others may not read (or not all) is never more open than the old one
# while it is written: its temporary, watched all the while the run writes it, shows no access the old
# image lacked; the image keeps the old mode. A new image gets what any new file in its folder gets.
zeros = os.path.join(work, "zeros")
os.makedirs(zeros)
with open(os.path.join(zeros, "sparse.bin"), "wb") as f:
    f.truncate(256 << 20)
plain = os.path.join(out_dir, "plain.txt")
open(plain, "wb").close()
fresh = stat.S_IMODE(os.stat(plain).st_mode)
os.remove(plain)
private = os.path.join(out_dir, "private.iso")
for old_mode in (0o640, 0o600, None):
    what = "an image of mode %o" % old_mode if old_mode else "a new image"
    if old_mode:
        with open(private, "wb") as f:
            f.write(b"earlier image")
        os.chmod(private, old_mode)
    log = open(os.path.join(work, "private.log"), "w+b")
    proc = subprocess.Popen([wine_run, exe, "-o", windows(private), "-R", windows(zeros)],
                            stdout=log, stderr=subprocess.STDOUT)
    seen = {}  # mode -> samples
    written = 0  # samples of the temporary with content
    while proc.poll() is None:
        for name in os.listdir(out_dir):
            if name.endswith(".tmp"):
                try:
                    st = os.stat(os.path.join(out_dir, name))
                except FileNotFoundError:
                    continue
                seen[stat.S_IMODE(st.st_mode)] = seen.get(stat.S_IMODE(st.st_mode), 0) + 1
                written += st.st_size > 0
    log.seek(0)
    out = log.read().decode("utf-8", "replace")
    log.close()
    check(proc.returncode == 0, "%s: the run succeeds\n%s" % (what, out))
    check(written > 0, "%s: the temporary image is seen with content: %r" % (what, seen))
    allowed = old_mode if old_mode else fresh
    check(all(mode & ~allowed == 0 for mode in seen), "%s: the temporary is never more open than %o: %s" %
          (what, allowed, {oct(m): n for m, n in seen.items()}))
    check(stat.S_IMODE(os.stat(private).st_mode) == allowed,
          "%s: the image's mode is %o" % (what, stat.S_IMODE(os.stat(private).st_mode)))
    with open(private, "rb") as f:
        check(f.read(32774)[32769:] == b"CD001", what + ": the image is written")
    check(os.listdir(out_dir) == ["private.iso"], "%s: no temporary file is left: %r" % (what, os.listdir(out_dir)))
    os.remove(private)
shutil.rmtree(zeros)

# Output names up to the longest a folder holds: a new image, then one replacing it.
for length in (250, 255):
    name = "i" * (length - 4) + ".iso"
    path = os.path.join(out_dir, name)
    for attempt in ("new", "replacing"):
        code, out = run(wine_run, exe, "-o", windows(path), "-R", windows(os.path.join(src, "clash")))
        check(code == 0, "an image named with %d characters, %s\n%s" % (length, attempt, out))
        with open(path, "rb") as f:
            check(f.read(32774)[32769:] == b"CD001", "the image named with %d characters, %s" % (length, attempt))
        check(os.listdir(out_dir) == [name], "no temporary file is left: %r" % os.listdir(out_dir))
    os.remove(path)

# A longer name is refused before the input is read (a missing input folder goes unnoticed), the
# limit named; no image or temporary file is left. The limit counts UTF-16 units, so a name of
# characters outside the basic plane is refused at fewer characters.
for what, name, source in (
        ("256 units", "i" * 252 + ".iso", os.path.join(src, "clash")),
        ("256 units, input missing", "i" * 252 + ".iso", os.path.join(work, "nowhere")),
        ("130 characters, 126 of two units", "\U0001F600" * 126 + ".iso", os.path.join(src, "clash"))):
    code, out = run(wine_run, exe, "-o", windows(os.path.join(out_dir, name)), "-R", windows(source))
    # One line, ours (through a pipe in the system code page, which has no emoji).
    lines = out.splitlines()
    check(code == 1 and len(lines) == 1 and lines[0].startswith("mkisofs: " + windows(out_dir) + "\\") and
          lines[0].endswith(": the name is 256 UTF-16 units long, and names on its volume hold at most 255"),
          "an output name of %s is refused first, in one line\n%s" % (what, out))
    check(os.listdir(out_dir) == [], "nothing is left after the name of %s: %r" % (what, os.listdir(out_dir)))

# A tree that needs folders relocated, its input folder holding both names libarchive knows the
# relocation folder by, is refused before anything is written; with one of them free (the other
# spelt in another case), bsdtar reads the image whole.
reloc = os.path.join(work, "reloc")
deep_rel = os.path.join(reloc, *["d%d" % i for i in range(1, 10)])
os.makedirs(deep_rel)
with open(os.path.join(deep_rel, "deep.txt"), "wb") as f:
    f.write(b"deep")
os.makedirs(os.path.join(reloc, "rr_moved"))
with open(os.path.join(reloc, "rr_moved", "own.txt"), "wb") as f:
    f.write(b"the user's own folder")
reloc_image = os.path.join(out_dir, "reloc.iso")
for what, other, refused in (("both names", ".rr_moved", True), ("one name, the other in another case", ".RR_MOVED", False)):
    os.makedirs(os.path.join(reloc, other))
    code, out = run(wine_run, exe, "-o", windows(reloc_image), "-l", "-J", "-joliet-long", "-R", "-udf", windows(reloc))
    if refused:
        check(code == 1 and "holds both rr_moved and .rr_moved" in out, "%s: the run is refused\n%s" % (what, out))
        check(os.listdir(out_dir) == [], "%s: nothing is left: %r" % (what, os.listdir(out_dir)))
    else:
        check(code == 0, "%s: the image is made\n%s" % (what, out))
        dest = os.path.join(work, "reloc-bsdtar")
        os.makedirs(dest)
        code, out = run("bsdtar", "-xpf", reloc_image, "-C", dest)
        check(code == 0 and out == "", "%s: bsdtar extracts the image\n%s" % (what, out))
        d = diff(snapshot(reloc), snapshot(dest))
        check(d == "", "%s: bsdtar gives back the tree\n%s" % (what, d))
        os.remove(reloc_image)
    os.rmdir(os.path.join(reloc, other))

# A chain of 300 folders, its path past 1,500 characters (Wine's own limit is the POSIX path's).
chain = os.path.join(work, "chain")
os.makedirs(chain)
fd = os.open(chain, os.O_RDONLY)
for _ in range(300):
    os.mkdir("abcd", dir_fd=fd)
    below = os.open("abcd", os.O_RDONLY, dir_fd=fd)
    os.close(fd)
    fd = below
end = os.open("end.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
os.write(end, b"at the bottom")
os.close(end)
os.close(fd)
chain_image = os.path.join(work, "chain.iso")
code, out = run(wine_run, exe, "-quiet", "-R", "-J", "-udf", "-o", windows(chain_image), windows(chain))
check(code == 0, "a chain of 300 folders is imaged\n" + out[:2000])
code, out = run("7z", "x", "-so", "-tudf", chain_image, "abcd/" * 300 + "end.txt")
check(out == "at the bottom", "the file at the bottom of the UDF view\n" + out[:2000])
code, out = run("xorriso", "-indev", chain_image, "-find", "/", "-name", "end.txt")
check("'/" + "abcd/" * 300 + "end.txt'" in out, "the file at the bottom of the Rock Ridge view")
# libarchive joins each folder relocated from inside a relocated one only while that one waits.
code, out = run("bsdtar", "-tf", chain_image)
check(code == 0 and sorted(out.splitlines()) == sorted(["."] + ["/".join(["abcd"] * n) for n in range(1, 301)] +
                                                      ["abcd/" * 300 + "end.txt"]),
      "bsdtar lists the chain whole\n" + out[:2000])
code, out = run("bsdtar", "-xOf", chain_image, "abcd/" * 300 + "end.txt")
check(out == "at the bottom", "the file at the bottom, read by bsdtar\n" + out[:2000])

# A run ended from outside, as a cancelled job is, leaves no partial image behind.
big = os.path.join(work, "big")
os.makedirs(big)
with open(os.path.join(big, "sparse.bin"), "wb") as f:
    f.truncate(3 << 30)
with open(kept, "wb") as f:
    f.write(b"earlier image")
proc = subprocess.Popen([wine_run, exe, "-o", windows(kept), "-R", "-udf", windows(big)],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
deadline = time.time() + 120
while time.time() < deadline and proc.poll() is None:
    temps = [n for n in os.listdir(out_dir) if n.endswith(".tmp")]
    if temps and os.path.getsize(os.path.join(out_dir, temps[0])) > (64 << 20):
        break
    time.sleep(0.05)
check(proc.poll() is None, "the large run is still going when it is ended")
proc.kill()
proc.wait()
deadline = time.time() + 30
while time.time() < deadline and os.listdir(out_dir) != ["kept.iso"]:
    time.sleep(0.05)
check(os.listdir(out_dir) == ["kept.iso"], "an ended run leaves no temporary file: %r" % os.listdir(out_dir))
check(open(kept, "rb").read() == b"earlier image", "an ended run keeps the earlier image")

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("all checks passed")
