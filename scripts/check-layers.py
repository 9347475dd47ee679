#!/usr/bin/env python3
"""Checks that the include graph of src/ runs downward like the link order.

Every directory under the source root is a subsystem with its own static
library. The order is read from the build files themselves: the libraries a
subsystem's library links to (target_link_libraries in its CMakeLists.txt
and *.cmake files), followed transitively, are the subsystems below it. A
source or header of a subsystem may name, in an #include, a header of its
own subsystem or of one below it; a header of any other subsystem (one
above it, or one beside it that it does not link to) is reported with its
file and line, and the check fails.

usage: check-layers.py [SOURCE_ROOT]   (default: the src/ beside scripts/)
Exit status: 0 clean, 1 upward includes found, 2 unreadable build files.
"""
import os
import re
import sys

ADD_LIBRARY = re.compile(r"\badd_library\s*\(\s*([A-Za-z0-9_]+)")
LINK = re.compile(r"\btarget_link_libraries\s*\(\s*([A-Za-z0-9_]+)([^)]*)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')
SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".c", ".cc", ".cpp", ".cxx", ".inc")


def strip_cmake_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def read_layers(root):
    """Returns {subsystem: set of subsystems below it}."""
    libraries = {}  # library target -> subsystem directory
    links = {}  # library target -> directly linked targets
    subsystems = sorted(
        d for d in os.listdir(root)
        if os.path.isdir(os.path.join(root, d)) and os.path.exists(os.path.join(root, d, "CMakeLists.txt")))
    for sub in subsystems:
        directory = os.path.join(root, sub)
        text = ""
        for name in sorted(os.listdir(directory)):
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                with open(os.path.join(directory, name), encoding="utf-8") as f:
                    text += strip_cmake_comments(f.read()) + "\n"
        for lib in ADD_LIBRARY.findall(text):
            libraries[lib] = sub
            links.setdefault(lib, set())
        for target, rest in LINK.findall(text):
            links.setdefault(target, set()).update(rest.split())
    below = {}
    for sub in subsystems:
        seen = set()
        stack = [lib for lib, s in libraries.items() if s == sub]
        while stack:
            for dep in links.get(stack.pop(), ()):
                if dep in libraries and dep not in seen:
                    seen.add(dep)
                    stack.append(dep)
        below[sub] = {libraries[lib] for lib in seen} - {sub}
    return below


def upward_includes(root, below):
    """Yields (path, line number, subsystem, included path, its subsystem)."""
    for sub in sorted(below):
        for dirpath, _, names in os.walk(os.path.join(root, sub)):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or "/" not in m.group(1):
                            continue
                        target = m.group(1).split("/", 1)[0]
                        if target in below and target != sub and target not in below[sub]:
                            yield path, number, sub, m.group(1), target


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    root = os.path.normpath(root)
    try:
        below = read_layers(root)
    except OSError as e:
        print(f"check-layers: cannot read the build files under {root}: {e}", file=sys.stderr)
        return 2
    if not below:
        print(f"check-layers: no subsystem directories under {root}", file=sys.stderr)
        return 2
    found = 0
    for path, number, sub, included, target in upward_includes(root, below):
        rel = os.path.relpath(path, root)
        print(f"{rel}:{number}: {sub} includes \"{included}\" but does not link to {target}", file=sys.stderr)
        found += 1
    if found:
        print(f"check-layers: {found} include(s) against the link order", file=sys.stderr)
        return 1
    print(f"check-layers: {len(below)} subsystems, every include runs downward")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
