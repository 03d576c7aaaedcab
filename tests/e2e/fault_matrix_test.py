#!/usr/bin/python3
"""The fault matrix: the real updater under Wine against the test HTTP server,
through every network fault in each phase (manifest, package), a close during
a slow body, and kills at several points of installing a package with many
files.

For every row it checks: no crash dialog, the exit code, the addon byte for
byte the old or the new one, nothing of ours left in the AddOns folder after
the next start, and the last status text (read from LodestarUpdater.log,
which records every status the window shows).
"""
import glob
import hashlib
import io
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

SOURCE_DIR = os.environ["LODESTAR_SOURCE_DIR"]
BINARY_DIR = os.environ["LODESTAR_BINARY_DIR"]
PREFIX = os.environ["LODESTAR_WINEPREFIX"]
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
import signing  # noqa: E402
import wine_game  # noqa: E402

WINE_RUN = os.path.join(SOURCE_DIR, "tools", "wine-run")
UPDATER = os.path.join(BINARY_DIR, "shell", "LodestarUpdater.exe")
STUBS = os.path.join(BINARY_DIR, "tools", "stubs")
SERVER = os.path.join(SOURCE_DIR, "tests", "support", "http_server.py")
GAME_DIR = "C:\\lodestar-faults\\World of Warcraft\\"
MANIFEST_PATH = "/rivuzezoraz/version.txt"
PACKAGE_NAME = "Lodestar-1.2.0.zip"
CRASH_TITLES = ("程序错误", "Program Error")
# The test build trusts manifests signed with the demo key.
DEMO_KEY = os.path.join(SOURCE_DIR, "demo", "DEMO-ONLY-manifest-signing-key.pem")

NETWORK_FAILED = "网络连接失败，请重试！"
NEW_VERSION = "发现新版本1.2.0，请点击运行更新插件"
UPDATING = "更新中，请稍后"
DONE = "点击开始运行启动游戏"


def statuses():
    return wine_game.logged_statuses(PREFIX)


def old_tree(files, kept=0):
    """The installed addon: version 1.1.0, `files` numbered files, and `kept`
    files and a folder of saved settings that no package brings."""
    tree = {"Lodestar.toc": b"## Title: Lodestar\r\n## Version: 1.1.0\r\n"}
    for i in range(files):
        tree[f"f{i:04}.lua"] = b"-- old %d\r\n" % i
    for i in range(kept):
        tree[f"k{i:04}.lua"] = b"-- kept %d\r\n" % i
    if kept:
        tree["saved/settings.lua"] = b"-- saved\r\n"
    return tree


def new_tree(files):
    tree = {"Lodestar.toc": b"## Title: Lodestar\r\n## Version: 1.2.0\r\n",
            "media/new.tga": os.urandom(20000)}
    for i in range(files):
        tree[f"f{i:04}.lua"] = b"-- new %d\r\n" % i
    return tree


def zipped(tree):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
        for name, body in tree.items():
            z.writestr("Lodestar/" + name, body)
    return data.getvalue()


def descendants(root):
    """root and every process below it, by /proc."""
    children = {}
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(stat.split("/")[2]))
        except (OSError, IndexError, ValueError):
            pass
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


class FaultMatrixTest(unittest.TestCase):
    rows = []

    @classmethod
    def tearDownClass(cls):
        print("\n| phase | fault | exit | addon after | status | leftovers after next start |")
        print("| --- | --- | --- | --- | --- | --- |")
        for row in cls.rows:
            print("| " + " | ".join(row) + " |")

    def setUp(self):
        with open(PREFIX + ".display") as f:
            self.display = f.read().strip()
        self.work = tempfile.mkdtemp(prefix="lodestar-faults-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.root = os.path.join(self.work, "root")
        os.makedirs(os.path.join(self.root, "rivuzezoraz"))
        self.port = wine_game.manifest_port(BINARY_DIR)
        self.server = None
        self.addCleanup(self.stop_server)
        self.game = wine_game.game_folder(PREFIX, GAME_DIR)
        self.addCleanup(shutil.rmtree, os.path.dirname(self.game), True)
        self.addons = wine_game.prepare_game_folder(self.game, STUBS, None)
        self.addCleanup(wine_game.delete_install_path, [WINE_RUN])
        self.assertEqual(wine_game.set_install_path([WINE_RUN], GAME_DIR), 0)
        self.updater = None
        self.addCleanup(self.end_updater)

    # ---- the pieces ----

    def install_old(self, files=3, kept=0):
        folder = os.path.join(self.addons, "Lodestar")
        shutil.rmtree(folder, ignore_errors=True)
        for name, body in old_tree(files, kept).items():
            os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(body)
        return wine_game.snapshot(self.addons)

    def publish(self, tree, link_prefix=""):
        """The package in the server's root and a manifest that points at it."""
        package = zipped(tree)
        with open(os.path.join(self.root, "rivuzezoraz", PACKAGE_NAME), "wb") as f:
            f.write(package)
        link = f"http://127.0.0.1:{self.port}{link_prefix}/rivuzezoraz/{PACKAGE_NAME}"
        if link_prefix == "refused":
            link = f"http://127.0.0.1:1/rivuzezoraz/{PACKAGE_NAME}"
        manifest = ('{"Version":"1.2.0","FileName":"%s","DownloadLink":"%s","ChangeLog":"x",'
                    '"SHA256":"%s"}' % (PACKAGE_NAME, link, hashlib.sha256(package).hexdigest()))
        # Padded, so that the first half of the body alone is a whole manifest.
        manifest = (manifest + " " * (len(manifest) + 16)).encode()
        manifest_path = os.path.join(self.root, "rivuzezoraz", "version.txt")
        with open(manifest_path, "wb") as f:
            f.write(manifest)
        with open(manifest_path + ".sig", "wb") as f:
            f.write(signing.sign(signing.load_private_key(DEMO_KEY), manifest))
        snapshot_dir = os.path.join(self.work, "new")
        shutil.rmtree(snapshot_dir, ignore_errors=True)
        for name, body in tree.items():
            path = os.path.join(snapshot_dir, "Lodestar", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(body)
        return wine_game.snapshot(snapshot_dir)

    def route_manifest(self, fault_prefix):
        with open(os.path.join(self.root, ".routes"), "w") as f:
            if fault_prefix:
                f.write(f"{MANIFEST_PATH} {fault_prefix}{MANIFEST_PATH}\n")

    def start_server(self):
        """The test HTTP server on the port the build compiled in. Other test
        runs on the machine may hold that port for a while: wait for it."""
        port_file = os.path.join(self.work, "port")
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            if os.path.exists(port_file):
                os.remove(port_file)
            self.server = subprocess.Popen(
                [sys.executable, SERVER, "--root", self.root, "--port", str(self.port),
                 "--port-file", port_file],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if wine_game.wait_for(lambda: os.path.exists(port_file) or
                                  self.server.poll() is not None, 20) and \
                    os.path.exists(port_file):
                return
            wine_game.stop_process(self.server)
            time.sleep(2)
        self.fail(f"the test HTTP server could not listen on 127.0.0.1:{self.port}")

    def stop_server(self):
        wine_game.stop_process(self.server)
        self.server = None

    def requested(self, path):
        try:
            with open(os.path.join(self.root, ".requests.log")) as f:
                return sum(1 for line in f if line.split(" ")[1:2] == [path])
        except FileNotFoundError:
            return 0

    def start_updater(self):
        known = wine_game.windows_named(self.display)
        self.updater = subprocess.Popen([WINE_RUN, UPDATER], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = wine_game.find_new_window(self.display, known, 90)
        self.assertIsNotNone(self.window, "the updater's window did not appear")

    def wait_for_status(self, text, timeout=60):
        return wine_game.wait_for(lambda: statuses()[-1:] == [text], timeout)

    def close_updater(self, timeout=30):
        wine_game.click(self.display, self.window, wine_game.CLOSE_BUTTON)
        try:
            code = self.updater.wait(timeout)
        except subprocess.TimeoutExpired:
            code = None
        self.updater = None
        return code

    def kill_updater(self):
        for pid in reversed(descendants(self.updater.pid)):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.updater.wait(30)
        self.updater = None

    def end_updater(self):
        if self.updater is not None and self.updater.poll() is None:
            self.kill_updater()

    def crash_dialogs(self):
        return set().union(*(wine_game.windows_named(self.display, title)
                             for title in CRASH_TITLES))

    def fresh_log(self):
        path = wine_game.updater_log(PREFIX)
        if path and os.path.exists(path):
            os.remove(path)

    def next_start_leftovers(self):
        """Starts the updater once more, lets its refresh run, closes it, and
        lists what is in the AddOns folder beside the addon."""
        self.route_manifest("")
        if self.server is None:
            self.start_server()
        before = self.requested(MANIFEST_PATH)
        self.start_updater()
        self.assertTrue(wine_game.wait_for(lambda: self.requested(MANIFEST_PATH) > before, 60))
        time.sleep(1.5)
        self.assertEqual(self.close_updater(), 0)
        return sorted(set(os.listdir(self.addons)) - {"Lodestar"})

    def record(self, phase, fault, code, addon, status, leftovers):
        FaultMatrixTest.rows.append(
            (phase, fault, str(code), addon, status, ", ".join(leftovers) or "none"))

    # ---- the rows ----

    def run_manifest_fault(self, fault, prefix, server, expected_status, close_at_once=False):
        old = self.install_old()
        self.publish(new_tree(3))
        self.route_manifest(prefix)
        if server:
            self.start_server()
        self.fresh_log()
        crashes = self.crash_dialogs()
        self.start_updater()
        if close_at_once:
            started = time.monotonic()
            code = self.close_updater(timeout=60)
            self.assertLess(time.monotonic() - started, 30)
        else:
            self.assertTrue(self.wait_for_status(expected_status), statuses())
            code = self.close_updater()
        status = (statuses() or [""])[-1]
        self.assertEqual(self.crash_dialogs(), crashes, "a crash dialog appeared")
        self.assertEqual(code, 0)
        self.assertEqual(wine_game.snapshot(self.addons), old)
        leftovers = self.next_start_leftovers()
        self.assertEqual(leftovers, [])
        self.record("manifest", fault, code, "old", status, leftovers)

    def test_manifest_refused(self):
        self.run_manifest_fault("connection refused", "", False, NETWORK_FAILED)

    def test_manifest_404(self):
        self.run_manifest_fault("404", "/status/404", True, NETWORK_FAILED)

    def test_manifest_500(self):
        self.run_manifest_fault("500", "/status/500", True, NETWORK_FAILED)

    def test_manifest_without_content_length(self):
        self.run_manifest_fault("no Content-Length", "/nolength", True, NEW_VERSION)

    def test_manifest_cut_short(self):
        self.run_manifest_fault("body cut short", "/short", True, NETWORK_FAILED)

    def test_manifest_reset(self):
        self.run_manifest_fault("connection reset", "/reset", True, NETWORK_FAILED)

    def test_manifest_slow_with_the_window_closed(self):
        self.run_manifest_fault("slow body, window closed", "/slow/4000", True, None,
                                close_at_once=True)

    def run_package_fault(self, fault, prefix, expected_status, expect_new=False, close_when=None):
        old = self.install_old()
        new = self.publish(new_tree(3), prefix)
        self.start_server()
        self.fresh_log()
        crashes = self.crash_dialogs()
        self.start_updater()
        self.assertTrue(self.wait_for_status(NEW_VERSION), statuses())
        time.sleep(0.5)
        wine_game.click(self.display, self.window, wine_game.LAUNCH_BUTTON)
        if close_when is not None:
            self.assertTrue(wine_game.wait_for(close_when, 60), "the download never started")
            time.sleep(1)
        else:
            self.assertTrue(self.wait_for_status(expected_status), statuses())
        code = self.close_updater()
        status = (statuses() or [""])[-1]
        self.assertEqual(self.crash_dialogs(), crashes, "a crash dialog appeared")
        self.assertEqual(code, 0)
        if close_when is not None:
            self.assertEqual(status, expected_status)
        after = wine_game.snapshot(self.addons)
        self.assertEqual(after, new if expect_new else old)
        self.assertEqual(wine_game.starts(self.game, "World of Warcraft Launcher.exe"),
                         1 if expect_new else 0)
        leftovers = self.next_start_leftovers()
        self.assertEqual(leftovers, [])
        self.record("package", fault, code, "new" if expect_new else "old", status, leftovers)

    def test_package_refused(self):
        self.run_package_fault("connection refused", "refused", NETWORK_FAILED)

    def test_package_404(self):
        self.run_package_fault("404", "/status/404", NETWORK_FAILED)

    def test_package_500(self):
        self.run_package_fault("500", "/status/500", NETWORK_FAILED)

    def test_package_without_content_length(self):
        self.run_package_fault("no Content-Length", "/nolength", DONE, expect_new=True)

    def test_package_cut_short(self):
        self.run_package_fault("body cut short", "/short", NETWORK_FAILED)

    def test_package_reset(self):
        self.run_package_fault("connection reset", "/reset", NETWORK_FAILED)

    def test_package_slow_with_the_window_closed(self):
        path = f"/slow/1000/rivuzezoraz/{PACKAGE_NAME}"
        self.run_package_fault("slow body, window closed", "/slow/1000", UPDATING,
                               close_when=lambda: self.requested(path) > 0)

    def run_kill(self, point, ready, expected=None, launcher_starts=0):
        """Kills the updater once `ready` holds while it installs 1,500 files
        over an addon that also holds files the package lacks; `expected`
        ("old" or "new") is what the next start must leave, when known, and
        `launcher_starts` how often the launcher had started by then."""
        files, kept = 1500, 300
        old = self.install_old(files, kept)
        new = self.publish(new_tree(files))
        lacked = set(old_tree(0, kept)) - {"Lodestar.toc"}
        new.update({path: digest for path, digest in old.items()
                    if os.path.relpath(path, "Lodestar").replace(os.sep, "/") in lacked})
        self.start_server()
        self.fresh_log()
        self.start_updater()
        self.assertTrue(self.wait_for_status(NEW_VERSION), statuses())
        time.sleep(0.5)
        wine_game.click(self.display, self.window, wine_game.LAUNCH_BUTTON)
        self.assertTrue(wine_game.wait_for(ready, 120, step=0.005), f"never reached {point}")
        self.kill_updater()
        at_kill = wine_game.snapshot(self.addons)
        leftovers_at_kill = sorted(set(os.listdir(self.addons)) - {"Lodestar"})
        swapping = self.journal_says_swapping()
        # The next start puts the old addon back whole while the journal says a
        # swap was under way, and clears the rest.
        leftovers = self.next_start_leftovers()
        self.assertEqual(leftovers, [])
        after = wine_game.snapshot(self.addons)
        self.assertIn(after, (old, new))
        if swapping:
            self.assertEqual(after, old)
        if expected:
            self.assertEqual(after, old if expected == "old" else new)
        status = (statuses() or [""])[-1]
        self.assertEqual(status, NEW_VERSION if after == old else "当前为最新版本，点击开始运行启动游戏")
        self.assertEqual(wine_game.starts(self.game, "World of Warcraft Launcher.exe"),
                         launcher_starts)
        addon = {path: digest for path, digest in at_kill.items()
                 if path.startswith("Lodestar" + os.sep)}
        mixed = addon not in (old, new)
        self.record("install", f"killed {point}; left {', '.join(leftovers_at_kill) or 'nothing'}"
                    f"{'; swap under way' if swapping else ''}"
                    f"{'; files mixed' if mixed else ''}",
                    "killed", "old" if after == old else "new", status, leftovers)

    def journal_says_swapping(self):
        try:
            with open(os.path.join(self.addons, "Lodestar.journal"), "rb") as f:
                return f.read().endswith(b"\nswap\n")
        except FileNotFoundError:
            return False

    def count(self, folder):
        try:
            return len(os.listdir(os.path.join(self.addons, folder, "Lodestar")))
        except FileNotFoundError:
            return 0

    # The package's Lodestar folder holds 1,502 entries (1,500 files, the .toc
    # and a media folder); the installed one lends it 301 more (300 files and a
    # folder) before it moves aside whole.
    STAGED_ENTRIES = 1502

    def test_kill_while_extracting(self):
        self.run_kill("while extracting", lambda: self.count("Lodestar.staging") >= 300, "old")

    def test_kill_at_the_start_of_the_swap(self):
        self.run_kill("as the kept files start to move",
                      lambda: self.count("Lodestar.staging") > self.STAGED_ENTRIES)

    def test_kill_in_the_middle_of_the_swap(self):
        self.run_kill("while the kept files move",
                      lambda: self.count("Lodestar.staging") >= self.STAGED_ENTRIES + 150)

    def test_kill_as_the_folders_swap(self):
        self.run_kill("as the old folder moves aside",
                      lambda: self.count("Lodestar.replaced") >= 1)

    def test_kill_while_the_old_copy_is_removed(self):
        self.run_kill("while the old copy is removed",
                      lambda: 0 < self.count("Lodestar.replaced") < 1000, "new",
                      launcher_starts=1)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[1:]])
