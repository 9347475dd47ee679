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

pending = b""


def until(marker, timeout=60.0):
    """Reads until `marker` appears in the output not yet consumed; consumes
    it up to and including the marker (what follows stays for the next
    call)."""
    global pending
    end = time.time() + timeout
    while marker not in pending and time.time() < end:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            pending += chunk
    if marker not in pending:
        sys.exit("no %r after %r" % (marker, pending[-300:]))
    cut = pending.index(marker) + len(marker)
    got, pending = pending[:cut], pending[cut:]
    return got


until(b"Morvalan Scripting Enabled!")
until(b"% ")
cases = [
    (b"set a [expr {1 +\n", b"2}]\n", b"puts A=$a\n", b"A=3"),
    (b"set b [string length abcd\n", b"]\n", b"puts B=$b\n", b"B=4"),
    (b"proc p {} {\n", b"return 7 }\n", b"puts P=[p]\n", b"P=7"),
]
for first, rest, probe, expect in cases:
    os.write(fd, first)
    until(b"> ")
    os.write(fd, rest)
    until(b"% ")
    os.write(fd, probe)
    until(expect)
    print("ok    %r: continuation prompt, then %s" % (first, expect.decode()))
os.write(fd, b"exit 0\n")
_, status = os.waitpid(pid, 0)
if os.WEXITSTATUS(status) != 0:
    sys.exit("exit status %d" % os.WEXITSTATUS(status))
