#!/usr/bin/env python3
"""The layer check on copies of the source tree with one planted include.

usage: check_layers_test.py CHECK_SCRIPT SOURCE_ROOT
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECK = SOURCE = None


def run_check(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


class PlantedInclude(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tervan-layers-")
        self.root = os.path.join(self.tmp, "src")
        shutil.copytree(SOURCE, self.root)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def plant(self, file, include, after_line=1):
        path = os.path.join(self.root, file)
        with open(path) as f:
            lines = f.readlines()
        lines.insert(after_line, f'#include "{include}"\n')
        with open(path, "w") as f:
            f.writelines(lines)
        return after_line + 1

    def test_copy_without_plant_passes(self):
        r = run_check(self.root)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_upward_or_sideways_include_fails_naming_file_and_line(self):
        # (file, planted include, the subsystem it reaches)
        cases = [
            ("mesh/Node.h", "expr/Expr.h", "expr"),           # far upward
            ("batch/ElementInfo.h", "expr/NodeValues.h", "expr"),  # one layer up
            ("expr/SolExpr.cpp", "pde/PartialDiffEq.h", "pde"),  # the knot this check guards
            ("math/Vector.h", "fields/Region.h", "fields"),   # beside: math does not link fields
            ("pde/SplitExpr.cpp", "app/Startup.h", "app"),
        ]
        for file, include, target in cases:
            with self.subTest(file=file, include=include):
                shutil.rmtree(self.root)
                shutil.copytree(SOURCE, self.root)
                line = self.plant(file, include)
                r = run_check(self.root)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn(f'{file}:{line}: {file.split("/")[0]} includes "{include}" '
                              f"but does not link to {target}", r.stderr)

    def test_downward_include_passes(self):
        self.plant("app/Startup.cpp", "batch/SolutionID.h")
        self.plant("pde/SplitExpr.cpp", "shell/Error.h")
        r = run_check(self.root)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_new_link_makes_the_include_legal(self):
        # The order comes from the build files: linking math to fields
        # makes math's include of a fields header a downward one.
        self.plant("math/Vector.h", "fields/Region.h")
        self.assertEqual(run_check(self.root).returncode, 1)
        cmake = os.path.join(self.root, "math", "CMakeLists.txt")
        with open(cmake, "a") as f:
            f.write("target_link_libraries(tv_math PUBLIC tv_fields)\n")
        r = run_check(self.root)
        self.assertEqual(r.returncode, 0, r.stderr)


if __name__ == "__main__":
    CHECK, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
