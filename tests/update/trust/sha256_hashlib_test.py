#!/usr/bin/python3
"""The file hashing gives Python's hashlib digest for random inputs of every
length around the block edges and for a few large ones, read in pieces.

usage: sha256_hashlib_test.py SHA256_FILES_EXE   (runs it under Wine)
"""
import hashlib
import os
import random
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def main():
    program = sys.argv[1]
    seed = random.randrange(1 << 32)
    rng = random.Random(seed)
    sizes = list(range(0, 200)) + [rng.randrange(200, 1 << 20) for _ in range(40)] + [3 << 20]
    with tempfile.TemporaryDirectory() as folder:
        paths, expected = [], []
        for i, size in enumerate(sizes):
            data = rng.randbytes(size)
            path = os.path.join(folder, f"{i}.bin")
            with open(path, "wb") as f:
                f.write(data)
            paths.append(path)
            expected.append(hashlib.sha256(data).hexdigest())
        result = subprocess.run([os.path.join(ROOT, "tools", "wine-run"), program,
                                 *["Z:" + path.replace("/", "\\") for path in paths]],
                                capture_output=True, text=True, check=True)
    actual = result.stdout.split()
    wrong = [(size, a, e) for size, a, e in zip(sizes, actual, expected) if a != e]
    if len(actual) != len(expected) or wrong:
        print(f"seed {seed}: {len(wrong)} of {len(sizes)} digests differ, first {wrong[:1]}")
        return 1
    print(f"seed {seed}: {len(sizes)} digests agree with hashlib")
    return 0


if __name__ == "__main__":
    sys.exit(main())
