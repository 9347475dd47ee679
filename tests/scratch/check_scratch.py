"""A unit-test binary makes its scratch directories under TMPDIR and leaves
nothing there.

Runs the binary's tests that write files with TMPDIR set to a fresh
directory watched through inotify: the tests must pass, a directory whose
name starts with PREFIX must have been made there (not under a fixed
directory), and TMPDIR must be empty afterwards.

usage: check_scratch.py BINARY GTEST-FILTER PREFIX
"""
import ctypes
import os
import struct
import subprocess
import sys
import tempfile

binary, pattern, prefix = sys.argv[1:4]
IN_CREATE, IN_NONBLOCK = 0x100, 0o4000
libc = ctypes.CDLL(None, use_errno=True)


def created(fd):
    """Names of the entries made in the watched directory."""
    names, data = [], b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except BlockingIOError:
            break
        if not chunk:
            break
        data += chunk
    at = 0
    while at + 16 <= len(data):
        _, mask, _, length = struct.unpack_from("iIII", data, at)
        if mask & IN_CREATE:
            names.append(data[at + 16:at + 16 + length].rstrip(b"\0").decode())
        at += 16 + length
    return names


failures = []
with tempfile.TemporaryDirectory() as tmp:
    fd = libc.inotify_init1(IN_NONBLOCK)
    if fd < 0 or libc.inotify_add_watch(fd, tmp.encode(), IN_CREATE) < 0:
        sys.exit("inotify: %s" % os.strerror(ctypes.get_errno()))
    r = subprocess.run([binary, "--gtest_filter=" + pattern], env=dict(os.environ, TMPDIR=tmp),
                       capture_output=True, text=True, timeout=600)
    made = created(fd)
    os.close(fd)
    if r.returncode != 0:
        failures.append("%s --gtest_filter=%s ends with status %d:\n%s" % (binary, pattern, r.returncode, r.stdout[-3000:]))
    if not any(n.startswith(prefix) for n in made):
        failures.append("no %s* directory made in TMPDIR (made there: %s)" % (prefix, made))
    left = os.listdir(tmp)
    if left:
        failures.append("left behind in TMPDIR: %s" % left)
for f in failures:
    print("FAIL  " + f)
sys.exit(1 if failures else 0)
