#!/usr/bin/python3
"""Runs delay_load_probe.exe under Wine: with every DLL present, each DLL the
program loads on first use must work; with one of them made unloadable
(--missing DLL), that DLL must be reported as a failure by a probe that goes on
and ends normally, never by a crash.
    delay_load_probe_test.py [--missing DLL]"""
import argparse
import os
import subprocess
import sys
import uuid

SOURCE_DIR = os.environ["LODESTAR_SOURCE_DIR"]
BINARY_DIR = os.environ["LODESTAR_BINARY_DIR"]
HTTP_DIR = os.environ["LODESTAR_TEST_HTTP_DIR"]
PROBE = os.path.join(BINARY_DIR, "tests", "build", "delay_load_probe.exe")
DLLS = ["wininet", "bcrypt", "comdlg32", "shell32", "shlwapi", "gdiplus"]
# Emulated, one Wine process takes minutes.
TIMEOUT_S = 1500


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--missing", choices=DLLS)
    missing = parser.parse_args().missing

    body = uuid.uuid4().hex
    name = f"probe-{body}.txt"
    with open(os.path.join(HTTP_DIR, "root", name), "w") as f:
        f.write(body)
    with open(os.path.join(HTTP_DIR, "port")) as f:
        url = f"http://127.0.0.1:{f.read().strip()}/{name}"
    env = dict(os.environ)
    if missing:
        env["LODESTAR_DLL_OVERRIDES"] = f"{missing}=d"
    try:
        run = subprocess.run([os.path.join(SOURCE_DIR, "tools", "wine-run"), PROBE, url, body],
                             env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=TIMEOUT_S)
    finally:
        os.remove(os.path.join(HTTP_DIR, "root", name))
    print(run.stdout, run.stderr, sep="")
    lines = dict(line.split(": ", 1) for line in run.stdout.splitlines() if ": " in line)
    problems = [f"no line for {dll}" for dll in DLLS if dll not in lines]
    if missing:
        # A DLL that others load in turn takes them along (shell32 brings
        # WinINet down too): only the missing one's own failure is certain.
        if not lines.get(missing, "").startswith("failed"):
            problems.append(f"{missing} was made unloadable but did not fail")
        if run.returncode != 1:
            problems.append(f"exit code {run.returncode}, not 1: the probe did not end normally")
    else:
        problems += [f"{dll}: {lines[dll]}" for dll in DLLS if lines.get(dll, "ok") != "ok"]
        if run.returncode != 0:
            problems.append(f"exit code {run.returncode}")
    for problem in problems:
        print(f"FAILED: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
