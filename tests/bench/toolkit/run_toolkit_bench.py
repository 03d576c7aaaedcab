#!/usr/bin/python3
"""Toolkit benchmark: one full frame of the product's skin, and the frames
that 10,000 progress changes over one second cost.

usage: /usr/bin/python3 tests/bench/toolkit/run_toolkit_bench.py BUILD_TREE

Starts the build tree's Wine environment (its own Xvfb display), runs
BUILD_TREE/tests/bench/toolkit/toolkit_bench.exe on BUILD_TREE/skin/WaypostSkin.zip
and prints its figures.
"""
import os
import subprocess
import sys

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))


def main():
    tree = os.path.abspath(sys.argv[1])
    prefix = os.path.join(tree, "wineprefix")
    env = dict(os.environ, LODESTAR_WINEPREFIX=prefix)
    bench = os.path.join(tree, "tests", "bench", "toolkit", "toolkit_bench.exe")
    archive = "Z:" + os.path.join(tree, "skin", "WaypostSkin.zip").replace("/", "\\")
    subprocess.run([os.path.join(SOURCE, "tools", "wine-env"), "start", prefix], env=env, check=True)
    try:
        result = subprocess.run([os.path.join(SOURCE, "tools", "wine-run"), bench, archive], env=env)
    finally:
        subprocess.run([os.path.join(SOURCE, "tools", "wine-env"), "stop", prefix], env=env)
    sys.exit(result.returncode)


if __name__ == "__main__":
    main()
