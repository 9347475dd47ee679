"""The README's list of examples and the reference's page of examples name
exactly the example scripts of examples/.

usage: examples_listed.py SOURCE-DIR
"""
import os
import re
import sys

source = sys.argv[1]
scripts = sorted(f for f in os.listdir(os.path.join(source, "examples")) if f.endswith(".tcl"))


def read(path):
    with open(os.path.join(source, path)) as f:
        return f.read()


# The README: the item that begins "- Examples", up to the next item or
# heading.
readme = re.search(r"^- Examples\b(.*?)(?=^- |^#|\Z)", read("README.md"), re.M | re.S)
# The page: one item per example, its name first.
page = re.findall(r"^- `([\w.-]+\.tcl)`", read("doc/pages/examples.md"), re.M)
lists = {"README.md": re.findall(r"`([\w.-]+\.tcl)`", readme.group(1)) if readme else [],
         "doc/pages/examples.md": page}
failures = []
for where, names in lists.items():
    if sorted(set(names)) != scripts:
        failures.append("%s lists %s; examples/ holds %s" % (where, sorted(set(names)), scripts))
for f in failures:
    print("FAIL  " + f)
sys.exit(1 if failures else 0)
