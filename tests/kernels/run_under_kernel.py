#!/usr/bin/env python3
"""Runs unit-test binaries under one OpenBLAS kernel.

OpenBLAS picks its kernels by the processor, and a kernel may round a sum
differently from another; no test's verdict may hang on that. Usage:

    run_under_kernel.py CORE BINARY...

sets OPENBLAS_CORETYPE=CORE, checks that the library takes that kernel
(its own name for the kernel it runs), runs every binary that loads the library whole
(one that does not cannot depend on its kernel) and fails naming the
binaries and tests that fail. A processor without the
instructions the kernel needs cannot run it: the run is then skipped
(exit code 77).
"""
import ctypes
import ctypes.util
import os
import re
import subprocess
import sys
import tempfile

# The instruction-set flags of /proc/cpuinfo each kernel needs.
NEEDS = {
    "Prescott": ["pni"],  # SSE3
    "Sandybridge": ["avx"],
    "Haswell": ["avx2", "fma"],
    "Zen": ["avx2", "fma"],
    "SkylakeX": ["avx512f"],
}
SKIP = 77


def cpu_flags():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("flags"):
                return set(line.split(":", 1)[1].split())
    return set()


def kernel_taken(core):
    """The library's name of the kernel it runs under OPENBLAS_CORETYPE=core
    (read in a child process, which starts the library with that setting)."""
    probe = (
        "import ctypes,sys\n"
        "l=ctypes.CDLL(sys.argv[1])\n"
        "l.openblas_get_corename.restype=ctypes.c_char_p\n"
        "print(l.openblas_get_corename().decode())\n"
    )
    lib = ctypes.util.find_library("openblas") or "libopenblas.so.0"
    env = dict(os.environ, OPENBLAS_CORETYPE=core)
    out = subprocess.run([sys.executable, "-c", probe, lib], env=env, capture_output=True, text=True)
    return out.stdout.strip() if out.returncode == 0 else None


def loads_openblas(binary):
    out = subprocess.run(["ldd", binary], capture_output=True, text=True)
    return out.returncode != 0 or "libopenblas" in out.stdout


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in NEEDS:
        print("usage: run_under_kernel.py {%s} BINARY..." % "|".join(NEEDS), file=sys.stderr)
        return 2
    core, binaries = sys.argv[1], [os.path.abspath(b) for b in sys.argv[2:]]
    missing = [f for f in NEEDS[core] if f not in cpu_flags()]
    if missing:
        print("this processor lacks %s: the %s kernel cannot run here" % (", ".join(missing), core))
        return SKIP
    taken = kernel_taken(core)
    if taken is None or taken.lower() != core.lower():
        print("OPENBLAS_CORETYPE=%s runs the kernel %s: the check would not test that kernel" % (core, taken))
        return 1
    env = dict(os.environ, OPENBLAS_CORETYPE=core)
    env.setdefault("OPENBLAS_NUM_THREADS", "1")
    failed = []
    binaries = [b for b in binaries if loads_openblas(b)]
    for binary in binaries:
        # Each run in a directory of its own, the runs under the other
        # kernels going on beside it.
        with tempfile.TemporaryDirectory(prefix="tervan-kernel-") as work:
            env["TMPDIR"] = work
            run = subprocess.run([binary], env=env, cwd=work, capture_output=True, text=True)
        if run.returncode != 0:
            tests = sorted(set(re.findall(r"^\[  FAILED  \] ([\w/]+\.\S+)", run.stdout, re.M)))
            failed.append("%s: %s" % (os.path.basename(binary), " ".join(tests) or "exit %d" % run.returncode))
            sys.stdout.write(run.stdout[-20000:])
            sys.stderr.write(run.stderr[-5000:])
    if failed:
        print("under OPENBLAS_CORETYPE=%s these fail:\n  %s" % (core, "\n  ".join(failed)))
        return 1
    print("%d binaries pass under the %s kernel" % (len(binaries), core))
    return 0


if __name__ == "__main__":
    sys.exit(main())
