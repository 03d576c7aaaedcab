#!/usr/bin/python3
"""A script test whose selection runs no case fails, as a GoogleTest case
does: a renamed test must not pass by running nothing. A scratch project adds
script tests with lodestar_add_script_test and ctest runs them.

Usage: script_selection_test.py CMAKE CTEST GENERATOR TOOLCHAIN DEPS_PREFIX
(those of the build tree that runs it)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ["LODESTAR_SOURCE_DIR"]
CMAKE, CTEST, GENERATOR, TOOLCHAIN, DEPS_PREFIX = sys.argv[1:6]

# Ends as tests/e2e/road_test.py does: exit code 0 whenever no case failed.
CASES = '''import sys
import unittest


class Cases(unittest.TestCase):
    def test_the_one_case(self):
        self.assertTrue(True)


result = unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[1:], exit=False).result
sys.exit(0 if result.wasSuccessful() else 1)
'''

PROJECT = '''cmake_minimum_required(VERSION 3.25)
project(ScriptSelection LANGUAGES C CXX)
enable_testing()
include({source}/cmake/Testing.cmake)
lodestar_add_script_test(selects_nothing
  COMMAND {python} ${{CMAKE_CURRENT_SOURCE_DIR}}/cases.py -k no_such_case)
lodestar_add_script_test(selects_one_case
  COMMAND {python} ${{CMAKE_CURRENT_SOURCE_DIR}}/cases.py -k the_one_case)
'''


class ScriptSelectionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="lodestar-selection-")
        with open(os.path.join(cls.scratch, "cases.py"), "w") as f:
            f.write(CASES)
        with open(os.path.join(cls.scratch, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT.format(source=SOURCE_DIR, python=sys.executable))
        cls.build = os.path.join(cls.scratch, "build")
        configured = subprocess.run(
            [CMAKE, "-S", cls.scratch, "-B", cls.build, "-G", GENERATOR,
             f"-DCMAKE_TOOLCHAIN_FILE={TOOLCHAIN}", f"-DLODESTAR_DEPS_PREFIX={DEPS_PREFIX}"],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=240)
        if configured.returncode != 0:
            shutil.rmtree(cls.scratch, True)
            raise AssertionError(f"the scratch project did not configure:\n{configured.stderr}")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, True)

    def ctest(self, name):
        return subprocess.run([CTEST, "--test-dir", self.build, "-R", f"^{name}$"],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=120)

    def test_a_selection_of_no_case_fails(self):
        result = self.ctest("selects_nothing")
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn("Error regular expression found in output", result.stdout)

    def test_a_selection_of_a_passing_case_passes(self):
        result = self.ctest("selects_one_case")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("100% tests passed", result.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
