#!/usr/bin/python3
"""Update benchmark: a 64 MiB package and a package of 5,000 small files.

usage: /usr/bin/python3 tests/bench/update/run_update_bench.py BUILD_TREE

Writes the packages with Info-ZIP zip, serves them from the tests' HTTP server
on 127.0.0.1, runs the whole update (download, check, install into a fresh
game folder) with BUILD_TREE/tests/bench/update/update_bench.exe under Wine,
and the same download and extraction with curl and unzip as the reference,
in the same run on the same machine. Prints seconds and peak memory of each.
An 8 MiB package is run too, to show that memory does not follow the size.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))


def make_big(tree, size):
    os.makedirs(os.path.join(tree, "Lodestar"))
    with open(os.path.join(tree, "Lodestar", "Lodestar.toc"), "wb") as f:
        f.write(b"## Version: 9.9.9\r\n")
    with open(os.path.join(tree, "Lodestar", "media.bin"), "wb") as f:
        left = size
        while left > 0:
            piece = min(left, 1 << 20)
            f.write(os.urandom(piece))
            left -= piece


def make_small_files(tree, count):
    for i in range(count):
        folder = os.path.join(tree, "Lodestar", "modules%02d" % (i // 250))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "file%04d.lua" % i), "wb") as f:
            f.write((b"-- module %d\r\nlocal value = %d\r\n" % (i, i)) * 20)


def zip_tree(tree, target):
    subprocess.run(["zip", "-r", "-q", target, "Lodestar"], cwd=tree, check=True)


def measure(command, **kwargs):
    """Runs a command; gives (seconds, peak resident KiB, stdout)."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, **kwargs)
    out = process.stdout.read().decode("utf-8", "replace")
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"{command[0]} failed ({process.returncode}): {out}")
    return time.monotonic() - start, usage.ru_maxrss, out


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    build = os.path.abspath(sys.argv[1])
    bench = os.path.join(build, "tests", "bench", "update", "update_bench.exe")
    if not os.path.exists(bench):
        raise SystemExit(f"build update_bench first: {bench} is missing")
    env = dict(os.environ, LODESTAR_WINEPREFIX=os.path.join(build, "wineprefix"))
    work = tempfile.mkdtemp(prefix="lodestar-bench-")
    server = None
    try:
        root = os.path.join(work, "root")
        os.makedirs(root)
        packages = {}
        for label, maker, arg in (("8 MiB file", make_big, 8 << 20),
                                  ("64 MiB file", make_big, 64 << 20),
                                  ("5,000 small files", make_small_files, 5000)):
            tree = tempfile.mkdtemp(dir=work)
            maker(tree, arg)
            name = "pkg%d.zip" % len(packages)
            zip_tree(tree, os.path.join(root, name))
            packages[label] = name
            shutil.rmtree(tree)
        port_file = os.path.join(work, "port")
        server = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(SOURCE, "tests", "support", "http_server.py"),
             "--root", root, "--port-file", port_file], stdout=subprocess.DEVNULL)
        while not os.path.exists(port_file):
            time.sleep(0.05)
        base = "http://127.0.0.1:" + open(port_file).read().strip()

        # Start Wine once so its start-up is not counted against the first case.
        measure([os.path.join(SOURCE, "tools", "wine-run"), "cmd", "/c", "exit"], env=env)

        print("%-18s %-22s %-20s %9s %10s  %s" % (
            "package", "run", "target", "seconds", "peak MiB", "size MiB"))
        for label, name in packages.items():
            size = os.path.getsize(os.path.join(root, name)) / (1 << 20)
            game = os.path.join(work, "game-" + name[:-4])
            os.makedirs(os.path.join(game, "Interface", "AddOns"))
            reference = os.path.join(work, "ref-" + name[:-4])
            os.makedirs(reference)
            package = os.path.join(reference, name)
            # The second round replaces the copy the first one installed.
            for round_label in ("fresh folder", "over installed copy"):
                _, _, out = measure([os.path.join(SOURCE, "tools", "wine-run"), bench,
                                     base + "/" + name, wine_path(game) + "\\", label], env=env)
                fields = dict(part.split("=") for part in out.split() if "=" in part)
                print("%-18s %-22s %-20s %9.2f %10.1f  %.1f" % (
                    label, "updater (under Wine)", round_label, float(fields["seconds"]),
                    int(fields["peak_working_set_kib"]) / 1024, size))
                curl_s, curl_kib, _ = measure(
                    ["curl", "-s", "-f", "-o", package, base + "/" + name])
                unzip_s, unzip_kib, _ = measure(["unzip", "-q", "-o", package, "-d", reference])
                print("%-18s %-22s %-20s %9.2f %10.1f" % (
                    "", "curl + unzip (native)", round_label, curl_s + unzip_s,
                    max(curl_kib, unzip_kib) / 1024))
            shutil.rmtree(game)
            shutil.rmtree(reference)
        print("The updater's figures are its own time and peak working set inside Wine;"
              " the reference runs natively.")
    finally:
        if server is not None:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
