"""The interactive shell through a pseudo-terminal: an unclosed [ or {
answers with the continuation prompt, and the completed command runs.

usage: prompt_pty.py TERVAN
"""
import os
import pty
import select
import sys
import time

TERVAN = sys.argv[1]
pid, fd = pty.fork()
if pid == 0:
    os.execv(TERVAN, [TERVAN])

seen = b""


def until(marker, timeout=30.0):
    """Reads until `marker` appears in what came since the last call."""
    global seen
    buf = b""
    end = time.time() + timeout
    while time.time() < end:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            buf += chunk
            if marker in buf:
                seen += buf
                return buf
    seen += buf
    sys.exit("no %r after %r" % (marker, buf[-300:]))


failures = []
until(b"Morvalan Scripting Enabled!")
until(b"% ")
cases = [
    (b"set a [expr {1 +\n", b"2}]\n", b"puts A=$a\n", b"A=3"),
    (b"set b [string length abcd\n", b"]\n", b"puts B=$b\n", b"B=4"),
    (b"proc p {} {\n", b"return 7 }\n", b"puts P=[p]\n", b"P=7"),
]
for first, rest, probe, expect in cases:
    os.write(fd, first)
    until(b"> ", 10)
    os.write(fd, rest)
    until(b"% ", 10)
    os.write(fd, probe)
    until(expect, 10)
    print("ok    %r: continuation prompt, then %s" % (first, expect.decode()))
os.write(fd, b"exit 0\n")
_, status = os.waitpid(pid, 0)
if os.WEXITSTATUS(status) != 0:
    sys.exit("exit status %d" % os.WEXITSTATUS(status))
