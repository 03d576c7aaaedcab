#!/usr/bin/python3
"""Update benchmark: the updater beside its floor and beside curl + unzip.

usage: /usr/bin/python3 tests/bench/update/run_update_bench.py BUILD_TREE
           [--runs N] [--floor-read-size BYTES] [--after-restart] [--delta]

Writes three packages with Info-ZIP zip (8 MiB, 64 MiB, 5,000 small files) and
serves them from the tests' HTTP server on 127.0.0.1. Each package goes into a
fresh folder, then again over the copy that put there, three ways in the same
run on the same machine:
  updater       BUILD_TREE/tests/bench/update/update_bench.exe under Wine: the
                whole update (download, SHA-256 check, staged install) until
                the launcher starts, when the player can go on; then, timed
                apart, the next start's check of the installed files, which
                deletes the replaced copy, and the disk the run left to it
                (the replaced copy and the journal). The check runs right after
                the update as a start in the same session does, each file
                written out to the disk from the system's cache; with
                --after-restart as the first start after a restart does,
                nothing written out, the files written out and the system's
                cache emptied first when /proc/sys/vm/drop_caches can be
                written
  floor         BUILD_TREE/tests/bench/update/update_floor.exe under Wine: the
                same toolchain and libraries with nothing else (WinINet reads
                of 64 KiB into a file, minizip straight into the folder)
  curl + unzip  natively
Prints each one's seconds and peak memory, the updater's time over the
floor's, and whether the updater beats curl + unzip, with the goals for the
64 MiB package (at most 1.5 x the floor, faster than curl + unzip) and the
5,000 files (1.3 x the floor, fresh and over the installed copy). With
--runs N the whole round is made N times and each ratio's runs and spread are
printed at the end. The 8 MiB package shows that memory does not follow size.

With --delta it runs the delta case instead: an addon of about 64 MiB in
3,000 text files is published, then a release that edits about 10 % of its
files a little and adds a few, with tools/publish --previous; both are served
at 256 KiB/s (the test server's /rate/), and the new release is installed
over a copy of the old one twice in the same run: from the delta the manifest
offers, and from the package alone. It prints, side by side, the bytes on the
wire, click to launcher, the download and the building of the tree (with its
swap), checks that both left the same files, and the goals: at most 2 % of
the package's bytes on the wire, click to launcher at least 20 x faster.
"""
import argparse
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
WINE_RUN = os.path.join(SOURCE, "tools", "wine-run")

FRESH, OVER = "fresh folder", "over installed copy"
# (package, round): the most the updater may take against the floor, and
# whether it must beat curl + unzip.
GOALS = {
    ("64 MiB file", FRESH): (1.5, True),
    ("5,000 small files", FRESH): (1.3, False),
    ("5,000 small files", OVER): (1.3, False),
}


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


def measure(command, written_out=True, **kwargs):
    """Runs a command once what came before it is on disk (unless not
    written_out), so that no run writes out another's files; gives (seconds,
    peak resident KiB, stdout)."""
    if written_out:
        os.sync()
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, **kwargs)
    out = process.stdout.read().decode("utf-8", "replace")
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"{command[0]} failed ({process.returncode}): {out}")
    return time.monotonic() - start, usage.ru_maxrss, out


def fields_of(out):
    return dict(part.split("=", 1) for part in out.split() if "=" in part)


def files_below(folder):
    return sum(len(names) for _, _, names in os.walk(folder))


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


class Bench:
    def __init__(self, build, work, base, floor_read_size, after_restart):
        self.exe = os.path.join(build, "tests", "bench", "update", "update_bench.exe")
        self.floor = os.path.join(build, "tests", "bench", "update", "update_floor.exe")
        self.env = dict(os.environ, LODESTAR_WINEPREFIX=os.path.join(build, "wineprefix"))
        self.work, self.base = work, base
        self.floor_read_size = floor_read_size
        self.after_restart = after_restart
        self.kept_mib = 0.0

    def updater(self, name, digest, game):
        _, _, out = measure([WINE_RUN, self.exe, self.base + "/" + name, wine_path(game) + "\\",
                             name, digest], env=self.env)
        fields = fields_of(out)
        self.kept_mib = int(fields["kept_bytes"]) / (1 << 20)
        return float(fields["seconds"]), int(fields["peak_working_set_kib"]) / 1024

    def next_start_check(self, game, label):
        """The next start's check of what the updater installed: its seconds."""
        addons = os.path.join(game, "Interface", "AddOns")
        if self.after_restart:
            # The journal then says the files were made before this system
            # started: what reads back is what the disk holds.
            journal = os.path.join(addons, "Lodestar.journal")
            with open(journal, "rb") as f:
                lines = f.read().split(b"\n")
            lines = [b"staged-at 1" if line.startswith(b"staged-at ") else line for line in lines]
            with open(journal, "wb") as f:
                f.write(b"\n".join(lines))
            os.sync()
            try:
                with open("/proc/sys/vm/drop_caches", "w") as f:
                    f.write("3\n")
            except OSError:
                pass
        # Right after the update, as the worst case: in the same session its
        # files are still in the system's cache, to be written out.
        _, _, out = measure([WINE_RUN, self.exe, "--check", wine_path(game) + "\\", label],
                            written_out=self.after_restart, env=self.env)
        fields = fields_of(out)
        if fields.get("check") != "kept":
            raise SystemExit(f"{label}: the next start's check gave {out}")
        return float(fields["check_seconds"])

    def floor_run(self, name, folder):
        _, _, out = measure([WINE_RUN, self.floor, self.base + "/" + name,
                             wine_path(os.path.join(folder, name)), wine_path(folder) + "\\",
                             str(self.floor_read_size)], env=self.env)
        fields = fields_of(out)
        return float(fields["seconds"]), int(fields["peak_working_set_kib"]) / 1024

    def curl_unzip(self, name, folder):
        package = os.path.join(folder, name)
        curl_s, curl_kib, _ = measure(["curl", "-s", "-f", "-o", package, self.base + "/" + name])
        unzip_s, unzip_kib, _ = measure(["unzip", "-q", "-o", package, "-d", folder])
        return curl_s + unzip_s, max(curl_kib, unzip_kib) / 1024

    def round(self, packages, files):
        """One run of every case, each printed as it ends: {(label, round): {way: (s, MiB)}}."""
        print_head()
        results = {}
        for label, (name, digest) in packages.items():
            game = os.path.join(self.work, "game")
            os.makedirs(os.path.join(game, "Interface", "AddOns"))
            floor_folder = os.path.join(self.work, "floor")
            native_folder = os.path.join(self.work, "native")
            os.makedirs(floor_folder)
            os.makedirs(native_folder)
            # The second round puts each package over the copy the first one left.
            for round_label in (FRESH, OVER):
                case = (label, round_label)
                results[case] = {
                    "updater": self.updater(name, digest, game),
                    "next start": (self.next_start_check(game, name), self.kept_mib),
                    "floor": self.floor_run(name, floor_folder),
                    "curl + unzip": self.curl_unzip(name, native_folder),
                }
                for folder in (os.path.join(game, "Interface", "AddOns"), floor_folder,
                               native_folder):
                    if files_below(os.path.join(folder, "Lodestar")) != files[label]:
                        raise SystemExit(f"{case}: {folder} does not hold the package's files")
                print_row(case, results[case])
            for folder in (game, floor_folder, native_folder):
                shutil.rmtree(folder)
        return results


def start_server(work, root):
    port_file = os.path.join(work, "port")
    server = subprocess.Popen(
        ["/usr/bin/python3", os.path.join(SOURCE, "tests", "support", "http_server.py"),
         "--root", root, "--port-file", port_file], stdout=subprocess.DEVNULL)
    while not os.path.exists(port_file):
        time.sleep(0.05)
    return server, "http://127.0.0.1:" + open(port_file).read().strip()


def ratio_of(result):
    return result["updater"][0] / result["floor"][0]


def verdict(case, result):
    goal = GOALS.get(case)
    if goal is None:
        return ""
    limit, beat_native = goal
    met = ratio_of(result) <= limit
    text = "<= %.1f x floor" % limit
    if beat_native:
        met = met and result["updater"][0] < result["curl + unzip"][0]
        text += ", < curl + unzip"
    return "%s: %s" % (text, "met" if met else "MISSED")


def print_head():
    print("%-18s %-20s %8s %8s %8s %7s %7s   %-21s %8s %8s  %s" % (
        "package", "target", "updater", "floor", "curl+uz", "/floor", "/curl", "peak MiB u/f/c",
        "check s", "kept MiB", "goal"))


def print_row(case, result):
    updater, floor, native = (result[way] for way in ("updater", "floor", "curl + unzip"))
    check, kept = result["next start"]
    print("%-18s %-20s %8.2f %8.2f %8.2f %7.2f %7.2f   %-21s %8.2f %8.1f  %s" % (
        case[0], case[1], updater[0], floor[0], native[0], ratio_of(result),
        updater[0] / native[0], "%.1f / %.1f / %.1f" % (updater[1], floor[1], native[1]),
        check, kept, verdict(case, result)), flush=True)


def print_spread(runs):
    print("\nAcross %d runs (seconds as median; the ratio of each run, then its spread):" % len(runs))
    print("%-18s %-20s %8s %8s %8s %8s  %s" % ("package", "target", "updater", "floor",
                                               "curl+uz", "check s", "updater / floor"))
    for case in runs[0]:
        ratios = [ratio_of(run[case]) for run in runs]
        medians = [statistics.median(run[case][way][0] for run in runs)
                   for way in ("updater", "floor", "curl + unzip", "next start")]
        met = sum(1 for run in runs if verdict(case, run[case]).endswith(" met"))
        goal = (" goal met in %d of %d" % (met, len(runs))) if case in GOALS else ""
        if GOALS.get(case, (0, False))[1]:
            goal = "; / curl + unzip " + " ".join(
                "%.2f" % (run[case]["updater"][0] / run[case]["curl + unzip"][0])
                for run in runs) + ";" + goal
        print("%-18s %-20s %8.2f %8.2f %8.2f %8.2f  %s  (%.2f-%.2f, median %.2f)%s" % (
            case[0], case[1], *medians, " ".join("%.2f" % r for r in ratios), min(ratios),
            max(ratios), statistics.median(ratios), goal))


# The delta case: a line of 256 KiB/s, the goals against the full package.
LINE_RATE = 256 * 1024
DELTA_FILES, DELTA_ADDON_BYTES, DELTA_CHANGED, DELTA_ADDED = 3000, 64 << 20, 0.10, 5
DELTA_MOST_BYTES, DELTA_LEAST_SPEEDUP = 0.02, 20.0
WORDS = ("local function end if then else elseif return self frame Lodestar GetSpellInfo "
         "table.insert pairs ipairs for in do nil true false and or not UnitName "
         "CreateFrame SetPoint RegisterEvent OnEvent print string.format math.floor").split()


def lua_text(rng, size):
    """Text that compresses about as an addon's Lua does."""
    lines, total = [], 0
    while total < size:
        line = "%s%s %s_%d = %s(%d, \"%s\")\r\n" % (
            "  " * rng.randrange(4), rng.choice(WORDS), rng.choice(WORDS), rng.randrange(5000),
            rng.choice(WORDS), rng.randrange(10**6), " ".join(rng.choices(WORDS, k=rng.randrange(1, 6))))
        lines.append(line)
        total += len(line)
    return "".join(lines).encode()


def write_addon(tree, files, version):
    for name, data in files.items():
        path = os.path.join(tree, "Lodestar", *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    with open(os.path.join(tree, "Lodestar", "Lodestar.toc"), "wb") as f:
        f.write(b"## Interface: 30300\r\n## Version: %s\r\n" % version.encode())


def delta_releases(rng):
    """(old files, new files): the new release edits DELTA_CHANGED of the
    files by a line or two and adds DELTA_ADDED."""
    size = DELTA_ADDON_BYTES // DELTA_FILES
    old = {"modules%02d/file%04d.lua" % (i // 100, i): lua_text(rng, size)
           for i in range(DELTA_FILES)}
    new = dict(old)
    for name in rng.sample(sorted(old), int(DELTA_FILES * DELTA_CHANGED)):
        lines = new[name].split(b"\r\n")
        at = rng.randrange(len(lines) - 1)
        lines[at] = b"-- changed: " + lines[at]
        lines.insert(rng.randrange(len(lines)), b"print('a line of the new release')")
        new[name] = b"\r\n".join(lines)
    for i in range(DELTA_ADDED):
        new["added/new%d.lua" % i] = lua_text(rng, size)
    return old, new


def publish_release(tree, version, out, base_url, previous=None):
    log = os.path.join(tree, "changelog.txt")
    with open(log, "w") as f:
        f.write("<p>bench</p>")
    command = [os.path.join(SOURCE, "tools", "publish"), os.path.join(tree, "Lodestar"),
               "--version", version, "--changelog", log, "--base-url", base_url, "--out", out]
    if previous:
        command += ["--previous", previous]
    started = time.monotonic()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - started


def wire_bytes(root, name):
    """Body bytes the server sent for a file through /rate/ routes."""
    total = 0
    try:
        with open(os.path.join(root, ".bytes.log")) as log:
            for line in log:
                path, sent = line.rsplit(" ", 1)
                if path.startswith("/rate/") and path.endswith("/" + name):
                    total += int(sent)
    except FileNotFoundError:
        pass
    return total


def tree_digests(folder):
    digests = {}
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            digests[os.path.relpath(path, folder)] = sha256_of(path)
    return digests


def delta_case(build, work, root, base):
    rng = random.Random(38)
    old, new = delta_releases(rng)
    for tree, files, version in (("v1", old, "1.0.0"), ("v2", new, "1.1.0")):
        write_addon(os.path.join(work, tree), files, version)
    rate_url = "%s/rate/%d/" % (base, LINE_RATE)
    first = os.path.join(work, "first")
    publish_release(os.path.join(work, "v1"), "1.0.0", first, rate_url)
    old_package = os.path.join(first, "Lodestar-1.0.0.zip")
    publish_seconds = publish_release(os.path.join(work, "v2"), "1.1.0", root, rate_url,
                                      old_package)
    package = os.path.join(root, "Lodestar-1.1.0.zip")
    delta = os.path.join(root, "Lodestar_1.0.0_1.1.0.delta")
    print("addon: %d files, %.1f MiB; new release: %d edited, %d added; package %.1f MiB, "
          "delta %.1f KiB; publish with --previous took %.1f s" % (
              len(new), sum(map(len, new.values())) / 2**20, int(DELTA_FILES * DELTA_CHANGED),
              DELTA_ADDED, os.path.getsize(package) / 2**20, os.path.getsize(delta) / 1024,
              publish_seconds), flush=True)
    bench = Bench(build, work, base, 0)
    results = {}
    for label in ("delta", "full package"):
        game = os.path.join(work, "game-" + label.replace(" ", "-"))
        addons = os.path.join(game, "Interface", "AddOns")
        os.makedirs(addons)
        subprocess.run(["unzip", "-q", old_package, "-d", addons], check=True)
        if label == "delta":
            command = [WINE_RUN, bench.exe, "--manifest", base + "/version.txt",
                       wine_path(game) + "\\", label]
        else:
            command = [WINE_RUN, bench.exe, rate_url + "Lodestar-1.1.0.zip", wine_path(game) + "\\",
                       label, sha256_of(package)]
        _, _, out = measure(command, env=bench.env)
        fields = fields_of(out)
        seconds, downloaded = float(fields["seconds"]), float(fields["downloaded_seconds"])
        results[label] = {"bytes": wire_bytes(root, os.path.basename(
            delta if label == "delta" else package)), "seconds": seconds,
            "download": downloaded, "build": seconds - downloaded,
            "tree": tree_digests(os.path.join(addons, "Lodestar"))}
        # The full package's bytes on the wire are counted apart from the delta's.
        if label == "delta" and wire_bytes(root, os.path.basename(package)):
            raise SystemExit("the delta run downloaded the package")
    if results["delta"]["tree"] != results["full package"]["tree"]:
        raise SystemExit("the delta and the package left different files")
    package_bytes = os.path.getsize(package)
    print("%-14s %14s %12s %16s %12s %18s" % ("update", "bytes on wire", "of package",
                                              "click->launcher", "download", "build tree+swap"))
    for label, r in results.items():
        print("%-14s %14d %11.2f%% %15.2fs %11.2fs %17.2fs" % (
            label, r["bytes"], 100.0 * r["bytes"] / package_bytes, r["seconds"], r["download"],
            r["build"]))
    share = results["delta"]["bytes"] / package_bytes
    speedup = results["full package"]["seconds"] / results["delta"]["seconds"]
    print("goals: bytes on the wire <= %.0f %% of the package: %.2f %% %s; click to launcher "
          ">= %.0f x faster: %.1f x %s; the same files: met" % (
              DELTA_MOST_BYTES * 100, share * 100, "met" if share <= DELTA_MOST_BYTES else "MISSED",
              DELTA_LEAST_SPEEDUP, speedup, "met" if speedup >= DELTA_LEAST_SPEEDUP else "MISSED"))


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--floor-read-size", type=int, default=64 * 1024)
    parser.add_argument("--after-restart", action="store_true")
    parser.add_argument("--delta", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    for exe in ("update_bench.exe", "update_floor.exe"):
        if not os.path.exists(os.path.join(build, "tests", "bench", "update", exe)):
            raise SystemExit(f"build {exe[:-4]} first: it is missing from {build}")
    work = tempfile.mkdtemp(prefix="lodestar-bench-")
    server = None
    try:
        root = os.path.join(work, "root")
        os.makedirs(root)
        if args.delta:
            server, base = start_server(work, root)
            measure([WINE_RUN, "cmd", "/c", "exit"],
                    env=dict(os.environ, LODESTAR_WINEPREFIX=os.path.join(build, "wineprefix")))
            delta_case(build, work, root, base)
            return 0
        packages = {}
        files = {}
        for label, maker, arg in (("8 MiB file", make_big, 8 << 20),
                                  ("64 MiB file", make_big, 64 << 20),
                                  ("5,000 small files", make_small_files, 5000)):
            tree = tempfile.mkdtemp(dir=work)
            maker(tree, arg)
            files[label] = files_below(os.path.join(tree, "Lodestar"))
            name = "pkg%d.zip" % len(packages)
            zip_tree(tree, os.path.join(root, name))
            packages[label] = (name, sha256_of(os.path.join(root, name)))
            shutil.rmtree(tree)
        server, base = start_server(work, root)
        bench = Bench(build, work, base, args.floor_read_size, args.after_restart)

        # Start Wine once so its start-up is not counted against the first case.
        measure([WINE_RUN, "cmd", "/c", "exit"], env=bench.env)

        runs = []
        for number in range(1, args.runs + 1):
            print("Run %d of %d (seconds; the updater's and the floor's time and peak working"
                  " set are their own, inside Wine; curl + unzip runs natively)" % (
                      number, args.runs), flush=True)
            runs.append(bench.round(packages, files))
        if len(runs) > 1:
            print_spread(runs)
    finally:
        if server is not None:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
