#!/usr/bin/python3
"""The stand-in game programs record every start beside themselves."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE_DIR = os.environ["LODESTAR_SOURCE_DIR"]
STUBS = os.path.join(os.environ["LODESTAR_BINARY_DIR"], "tools", "stubs")
WINE_RUN = os.path.join(SOURCE_DIR, "tools", "wine-run")
LINE = re.compile(rb"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$")


class StubTest(unittest.TestCase):
    def test_each_start_appends_one_time_line(self):
        folder = tempfile.mkdtemp(prefix="stub test ")
        self.addCleanup(shutil.rmtree, folder)
        for name, runs in (("Wow.exe", 1), ("World of Warcraft Launcher.exe", 3)):
            with self.subTest(name):
                exe = os.path.join(folder, name)
                shutil.copy(os.path.join(STUBS, name), exe)
                for _ in range(runs):
                    result = subprocess.run([WINE_RUN, exe], stdin=subprocess.DEVNULL,
                                            capture_output=True, timeout=60)
                    self.assertEqual(result.returncode, 0)
                with open(exe + ".started", "rb") as f:
                    lines = f.read().splitlines()
                self.assertEqual(len(lines), runs)
                for line in lines:
                    self.assertRegex(line, LINE)


if __name__ == "__main__":
    unittest.main(verbosity=2)
