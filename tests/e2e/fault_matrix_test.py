#!/usr/bin/python3
"""The fault matrix: the real updater under Wine against the test HTTP server,
through every network fault in each phase (manifest, package), a close during
a slow body, kills at several points of installing a package with many
files, what a power cut leaves right after an update, and an addon put back
by hand where the updater's went.

For every row it checks: no crash dialog, the exit code, the addon byte for
byte the old or the new one, nothing of ours left in the AddOns folder after
the next start, and the last status text (read from LodestarUpdater.log,
which records every status the window shows; each start begins a fresh log).

A kill lands on a known move: the Wine server, and with it the updater, is
stopped as the install opens a chosen file to move or delete it (see Stall),
or held right after it has moved a chosen folder (see HeldAfterMove), and
what the disk holds there is checked.
"""
import fcntl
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
import delta  # noqa: E402
import signing  # noqa: E402
import wine_game  # noqa: E402

WINE_RUN = os.path.join(SOURCE_DIR, "tools", "wine-run")
UPDATER = os.path.join(BINARY_DIR, "shell", "LodestarUpdater.exe")
STUBS = os.path.join(BINARY_DIR, "tools", "stubs")
SERVER = os.path.join(SOURCE_DIR, "tests", "support", "http_server.py")
GAME_DIR = "C:\\lodestar-faults\\World of Warcraft\\"
MANIFEST_PATH = "/rivuzezoraz/version.txt"
PACKAGE_NAME = "Lodestar-1.2.0.zip"
DELTA_NAME = "Lodestar_1.1.0_1.2.0.delta"
CRASH_TITLES = ("程序错误", "Program Error")
# The test build trusts manifests signed with the demo key.
DEMO_KEY = os.path.join(SOURCE_DIR, "demo", "DEMO-ONLY-manifest-signing-key.pem")

NETWORK_FAILED = "网络连接失败，请重试！"
NEW_VERSION = "发现新版本1.2.0，请点击运行更新插件"
UPDATING = "更新中，请稍后"
CHECKING = "正在检查更新…"
DONE = "点击开始运行启动游戏"
UP_TO_DATE = "当前为最新版本，点击开始运行启动游戏"
FOLDER_NEEDS_ATTENTION = "插件文件夹异常，请检查"
JOURNAL = "Lodestar.journal"
STAGING = "Lodestar.staging"
REPLACED = "Lodestar.replaced"
# Linux's file leases (fcntl(2)).
F_SETLEASE, F_SETSIG = 1024, 10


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


def process_state(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return ""


def wineserver_pid():
    """The prefix's Wine server: the process that works in the folder Wine
    names after the prefix's device and inode."""
    prefix = os.stat(PREFIX)
    folder = "server-%x-%x" % (prefix.st_dev, prefix.st_ino)
    for cwd in glob.glob("/proc/[0-9]*/cwd"):
        try:
            if os.path.basename(os.readlink(cwd)) != folder:
                continue
            with open(os.path.join(os.path.dirname(cwd), "comm")) as comm:
                if comm.read().startswith("wineserver"):
                    return int(cwd.split("/")[2])
        except OSError:
            pass
    return None


def resume(pid):
    try:
        os.kill(pid, signal.SIGCONT)
    except ProcessLookupError:
        pass


class Stall:
    """Stops the run exactly as it opens the first of some files. Each file
    gets a write lease whose break is signalled to the Wine server as SIGSTOP:
    the server opens a file for every move and delete a Windows program asks
    for, so it stops inside that open, before it answers, and the updater
    waits for the answer. Nothing moves until release(); the updater is
    killed meanwhile, so the open it asked for never comes to anything."""

    def __init__(self, paths):
        self.server = wineserver_pid()
        assert self.server, f"no Wine server runs for {PREFIX}"
        # Until the server owns a lease, its break would signal this process.
        signal.signal(signal.SIGIO, signal.SIG_IGN)
        self.files = []
        for path in paths:
            fd = os.open(path, os.O_RDONLY)
            self.files.append(fd)
            fcntl.fcntl(fd, F_SETLEASE, fcntl.F_WRLCK)
            fcntl.fcntl(fd, fcntl.F_SETOWN, self.server)
            fcntl.fcntl(fd, F_SETSIG, signal.SIGSTOP)

    def reached(self):
        return process_state(self.server) in ("T", "t")

    def release(self):
        for fd in self.files:
            os.close(fd)
        self.files = []
        resume(self.server)


class HeldAfterMove:
    """Holds the run right after it has moved a folder away, before anything
    after that move: the Wine server makes every move a Windows program asks
    for with rename(2), and strace, attached to the server, keeps the first
    rename of the folder from returning until release(). A folder takes no
    lease (see Stall). The updater is killed meanwhile."""

    def __init__(self, path, log):
        self.path = path
        self.server = wineserver_pid()
        assert self.server, f"no Wine server runs for {PREFIX}"
        calls = "rename,renameat,renameat2"
        self.tracer = subprocess.Popen(
            ["strace", "-p", str(self.server), "-o", log, "-P", path, "-e", f"trace={calls}",
             "-e", f"inject={calls}:delay_exit=600s:when=1"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            text=True)
        attached = self.tracer.stderr.readline()
        assert "attached" in attached, f"strace could not attach to the Wine server: {attached}"

    def reached(self):
        return not os.path.lexists(self.path) and process_state(self.server) in ("t", "T")

    def release(self):
        if self.tracer.poll() is None:
            self.tracer.terminate()
            self.tracer.wait(30)
        self.tracer.stderr.close()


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

    def publish(self, tree, link_prefix="", delta_from=None):
        """The package in the server's root and a manifest that points at it;
        with delta_from (the installed tree), a delta from it too."""
        package = zipped(tree)
        with open(os.path.join(self.root, "rivuzezoraz", PACKAGE_NAME), "wb") as f:
            f.write(package)
        link = f"http://127.0.0.1:{self.port}{link_prefix}/rivuzezoraz/{PACKAGE_NAME}"
        if link_prefix == "refused":
            link = f"http://127.0.0.1:1/rivuzezoraz/{PACKAGE_NAME}"
        deltas = ""
        if delta_from is not None:
            body = delta.delta_bytes({"Lodestar/" + name: data for name, data in delta_from.items()},
                                     [("Lodestar/" + name, data) for name, data in tree.items()])
            with open(os.path.join(self.root, "rivuzezoraz", DELTA_NAME), "wb") as f:
                f.write(body)
            deltas = (',"Deltas":[{"From":"1.1.0","DownloadLink":"http://127.0.0.1:%d/rivuzezoraz/%s",'
                      '"SHA256":"%s","Size":%d}]' % (self.port, DELTA_NAME,
                                                      hashlib.sha256(body).hexdigest(), len(body)))
        manifest = ('{"Version":"1.2.0","FileName":"%s","DownloadLink":"%s","ChangeLog":"x",'
                    '"SHA256":"%s"%s}' % (PACKAGE_NAME, link, hashlib.sha256(package).hexdigest(),
                                          deltas))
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
        self.server = wine_game.start_listening(
            [sys.executable, SERVER, "--root", self.root, "--port", str(self.port),
             "--port-file", os.path.join(self.work, "port")],
            os.path.join(self.work, "port"), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.assertIsNotNone(self.server,
                             f"the test HTTP server could not listen on 127.0.0.1:{self.port}")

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

    def next_start_leftovers(self, addon_after, settled=None):
        """Starts the updater once more, waits until its refresh has ended with
        the status that `addon_after` ("old" or "new") calls for and the check
        of a finished install has ended (no journal left; or `settled()`),
        closes it, and lists what is in the AddOns folder beside the addon."""
        self.route_manifest("")
        if self.server is None:
            self.start_server()
        self.fresh_log()
        self.start_updater()
        expected = {"old": NEW_VERSION, "new": UP_TO_DATE, "the player's": FOLDER_NEEDS_ATTENTION}[
            addon_after]
        self.assertTrue(self.wait_for_status(expected, 120),
                        f"the next start did not end its refresh with {expected}: {statuses()}")
        settled = settled or (lambda: not set(os.listdir(self.addons)) & {JOURNAL, REPLACED})
        self.assertTrue(wine_game.wait_for(settled, 120),
                        f"the next start left {sorted(os.listdir(self.addons))}")
        # The window has taken the check's end: its status is the last.
        self.assertTrue(self.wait_for_status(expected, 30), statuses())
        self.assertEqual(self.close_updater(), 0)
        return sorted(set(os.listdir(self.addons)) - {"Lodestar"})

    def installed_and_kept(self, old):
        """What an update leaves for the next start: the journal saying its
        install awaits the check, and the replaced copy, whole."""
        self.assertTrue(self.journal().endswith("\nswap\ninstalled\n"), self.journal())
        self.assertEqual(wine_game.snapshot(os.path.join(self.addons, REPLACED)), old)

    def addon(self):
        """The addon as the game sees it: the Lodestar folder alone."""
        return {path: digest for path, digest in wine_game.snapshot(self.addons).items()
                if path.startswith("Lodestar" + os.sep)}

    def record(self, phase, fault, code, addon, status, leftovers):
        FaultMatrixTest.rows.append(
            (phase, fault, str(code), addon, status, ", ".join(leftovers) or "none"))

    # ---- the rows ----

    def run_manifest_fault(self, fault, prefix, server, expected_status, close_when=None):
        old = self.install_old()
        self.publish(new_tree(3))
        self.route_manifest(prefix)
        if server:
            self.start_server()
        self.fresh_log()
        crashes = self.crash_dialogs()
        self.start_updater()
        if close_when is not None:
            self.assertTrue(wine_game.wait_for(close_when, 60), "the manifest was never asked for")
            started = time.monotonic()
            code = self.close_updater(timeout=60)
            self.assertLess(time.monotonic() - started, 30)
        else:
            self.assertTrue(self.wait_for_status(expected_status), statuses())
            code = self.close_updater()
        status = (statuses() or [""])[-1]
        self.assertEqual(self.crash_dialogs(), crashes, "a crash dialog appeared")
        self.assertEqual(code, 0)
        self.assertEqual(status, expected_status)
        self.assertEqual(wine_game.snapshot(self.addons), old)
        leftovers = self.next_start_leftovers("old")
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
        # One byte every 100 ms: the manifest would take a minute and more.
        self.run_manifest_fault("slow body, window closed", "/trickle/100", True, CHECKING,
                                close_when=lambda: self.requested(MANIFEST_PATH) > 0)

    def run_package_fault(self, fault, prefix, expected_status, expect_new=False, close_when=None):
        old = self.install_old()
        new = self.publish(new_tree(3), prefix)
        self.start_server()
        self.fresh_log()
        crashes = self.crash_dialogs()
        self.start_updater()
        # The offer is logged in the step that ends the refresh and enables
        # the button: a click from here on is the update's.
        self.assertTrue(self.wait_for_status(NEW_VERSION), statuses())
        wine_game.click(self.display, self.window, wine_game.LAUNCH_BUTTON)
        if close_when is not None:
            self.assertTrue(wine_game.wait_for(close_when, 60), "the download never started")
        else:
            self.assertTrue(self.wait_for_status(expected_status), statuses())
        code = self.close_updater()
        status = (statuses() or [""])[-1]
        self.assertEqual(self.crash_dialogs(), crashes, "a crash dialog appeared")
        self.assertEqual(code, 0)
        if close_when is not None:
            self.assertEqual(status, expected_status)
        if expect_new:
            self.assertEqual(self.addon(), new)
            self.installed_and_kept(old)
        else:
            self.assertEqual(wine_game.snapshot(self.addons), old)
        self.assertEqual(wine_game.starts(self.game, "World of Warcraft Launcher.exe"),
                         1 if expect_new else 0)
        leftovers = self.next_start_leftovers("new" if expect_new else "old")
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

    def test_journal_of_a_newer_updater(self):
        """A journal a newer updater may write, beside the addon: it is left
        for that updater, no update runs over it, the status line says the
        folder needs attention, and 开始运行 starts the game."""
        self.install_old()
        self.publish(new_tree(3))
        journal = b"Lodestar install journal 9\npackage Lodestar-1.2.0.zip\nswap\n"
        with open(os.path.join(self.addons, JOURNAL), "wb") as f:
            f.write(journal)
        before = wine_game.snapshot(self.addons)
        self.start_server()
        self.fresh_log()
        crashes = self.crash_dialogs()
        self.start_updater()
        self.assertTrue(self.wait_for_status(FOLDER_NEEDS_ATTENTION), statuses())
        wine_game.click(self.display, self.window, wine_game.LAUNCH_BUTTON)
        self.assertTrue(wine_game.wait_for(lambda: wine_game.starts(self.game, "Wow.exe") > 0, 30),
                        "开始运行 did not start the game")
        code = self.close_updater()
        status = (statuses() or [""])[-1]
        self.assertEqual(self.crash_dialogs(), crashes, "a crash dialog appeared")
        self.assertEqual(code, 0)
        self.assertEqual(status, FOLDER_NEEDS_ATTENTION)
        self.assertEqual(self.requested(f"/rivuzezoraz/{PACKAGE_NAME}"), 0)
        self.assertEqual(wine_game.snapshot(self.addons), before)
        # Every start leaves it for the newer updater.
        self.fresh_log()
        self.start_updater()
        self.assertTrue(self.wait_for_status(FOLDER_NEEDS_ATTENTION), statuses())
        self.assertEqual(self.close_updater(), 0)
        leftovers = sorted(set(os.listdir(self.addons)) - {"Lodestar"})
        self.assertEqual(leftovers, [JOURNAL])
        self.record("start", "journal of a newer updater beside the addon", code,
                    "old, game started", status, leftovers)

    # The installed addon: 1,500 files the package replaces, and 300 files and
    # a folder of settings it lacks, which the swap moves into the new copy
    # one by one (the kept entries) before the old folder moves aside whole.
    FILES, KEPT = 1500, 300
    # The package's Lodestar folder holds 1,502 entries (1,500 files, the .toc
    # and a media folder).
    STAGED_ENTRIES = 1502

    def run_kill(self, point, stop, check, addon_after, launcher_starts=0, from_delta=False):
        """Clicks the launch button; stop(click) clicks, stops the run at a
        point of the install over the addon above and kills the updater there;
        check(journal text) checks what the disk holds at that point. Then the
        next start must leave the `addon_after` addon ("old" or "new") and the
        launcher must have started `launcher_starts` times."""
        old = self.install_old(self.FILES, self.KEPT)
        new = self.publish(new_tree(self.FILES),
                           delta_from=old_tree(self.FILES, self.KEPT) if from_delta else None)
        lacked = set(old_tree(0, self.KEPT)) - {"Lodestar.toc"}
        new.update({path: digest for path, digest in old.items()
                    if os.path.relpath(path, "Lodestar").replace(os.sep, "/") in lacked})
        self.start_server()
        self.fresh_log()
        self.start_updater()
        self.assertTrue(self.wait_for_status(NEW_VERSION), statuses())
        stop(lambda: wine_game.click(self.display, self.window, wine_game.LAUNCH_BUTTON))
        journal = self.journal()
        check(journal)
        at_kill = wine_game.snapshot(self.addons)
        leftovers_at_kill = sorted(set(os.listdir(self.addons)) - {"Lodestar"})
        swapping = journal.endswith("\nswap\n")
        # The next start puts the old addon back whole while the journal says a
        # swap was under way, and clears the rest.
        leftovers = self.next_start_leftovers(addon_after)
        self.assertEqual(leftovers, [])
        after = wine_game.snapshot(self.addons)
        self.assertEqual(after, old if addon_after == "old" else new)
        status = statuses()[-1]
        self.assertEqual(wine_game.starts(self.game, "World of Warcraft Launcher.exe"),
                         launcher_starts)
        addon = {path: digest for path, digest in at_kill.items()
                 if path.startswith("Lodestar" + os.sep)}
        mixed = addon and addon not in (old, new)
        self.record("delta" if from_delta else "install",
                    f"killed {point}; left {', '.join(leftovers_at_kill) or 'nothing'}"
                    f"{'; swap under way' if swapping else ''}"
                    f"{'; no addon folder' if not addon else ''}"
                    f"{'; files mixed' if mixed else ''}",
                    "killed", addon_after, status, leftovers)

    def stopped_at(self, files, point):
        """A `stop` for run_kill: the run stands still as it opens the first of
        files (names in the installed Lodestar folder) to move or delete it."""
        def stop(click):
            stall = Stall([os.path.join(self.addons, "Lodestar", name) for name in files])
            self.addCleanup(stall.release)
            click()
            reached = wine_game.wait_for(stall.reached, 300)
            self.kill_updater()
            stall.release()
            self.assertTrue(reached, f"the install never reached {point}")
        return stop

    def held_after_moving_away(self, folder, point):
        """A `stop` for run_kill: the run stands still right after it has
        moved folder (a name in the AddOns folder) away."""
        def stop(click):
            held = HeldAfterMove(os.path.join(self.addons, folder),
                                 os.path.join(self.work, "strace.log"))
            self.addCleanup(held.release)
            click()
            reached = wine_game.wait_for(held.reached, 300)
            self.kill_updater()
            held.release()
            self.assertTrue(reached, f"the install never reached {point}")
        return stop

    def frozen_when(self, ready, point):
        """A `stop` for run_kill: the run stands still (its Wine server
        stopped) once ready() holds."""
        def stop(click):
            server = wineserver_pid()
            self.assertIsNotNone(server)
            self.addCleanup(resume, server)
            click()
            reached = wine_game.wait_for(ready, 300, step=0.01)
            os.kill(server, signal.SIGSTOP)
            self.kill_updater()
            resume(server)
            self.assertTrue(reached, f"the install never reached {point}")
        return stop

    def journal(self):
        try:
            with open(os.path.join(self.addons, JOURNAL), "rb") as f:
                return f.read().decode("ascii")
        except FileNotFoundError:
            return ""

    @staticmethod
    def kept_in_journal(journal):
        """The kept entries of the journal's swap, in the order they move."""
        return [line[len("keep "):] for line in journal.splitlines() if line.startswith("keep ")]

    def kept_in_staging(self, kept):
        """The kept entries that have moved into the staged copy."""
        return [entry for entry in kept
                if os.path.lexists(os.path.join(self.addons, STAGING, *entry.split("\\")))]

    def count(self, folder):
        try:
            return len(os.listdir(os.path.join(self.addons, folder, "Lodestar")))
        except FileNotFoundError:
            return 0

    def kept_files(self):
        return [f"k{i:04}.lua" for i in range(self.KEPT)]

    def assert_swap_stopped_before(self, journal, entry):
        """The journal says a swap is under way, the kept entries before
        `entry` (in the journal's order) have moved and no other, and the old
        folder is still in place."""
        self.assertTrue(journal.endswith("\nswap\n"), f"the journal says no swap:\n{journal}")
        kept = self.kept_in_journal(journal)
        self.assertIn(entry, kept)
        self.assertEqual(self.kept_in_staging(kept), kept[:kept.index(entry)])
        self.assertFalse(os.path.exists(os.path.join(self.addons, REPLACED, "Lodestar")))
        return kept.index(entry)

    def test_kill_while_extracting(self):
        def check(journal):
            self.assertFalse(journal.endswith("\nswap\n"), journal)
            self.assertLess(self.count(STAGING), self.STAGED_ENTRIES, "extraction had ended")
            self.assertFalse(os.path.exists(os.path.join(self.addons, REPLACED)))
        self.run_kill("while extracting",
                      self.frozen_when(lambda: self.count(STAGING) >= 300, "300 extracted entries"),
                      check, "old")

    def test_kill_while_building_from_a_delta(self):
        def check(journal):
            self.assertIn("package Lodestar.delta", journal)
            self.assertFalse(journal.endswith("\nswap\n"), journal)
            self.assertLess(self.count(STAGING), self.STAGED_ENTRIES, "the build had ended")
            self.assertFalse(os.path.exists(os.path.join(self.addons, REPLACED)))
            self.assertEqual(self.requested(f"/rivuzezoraz/{PACKAGE_NAME}"), 0)
        self.run_kill("while building from a delta",
                      self.frozen_when(lambda: self.count(STAGING) >= 300, "300 built files"),
                      check, "old", from_delta=True)

    def test_kill_as_the_kept_files_start_to_move(self):
        def check(journal):
            kept = self.kept_in_journal(journal)
            self.assertEqual(len(kept), self.KEPT + 1, journal)
            self.assertEqual(self.assert_swap_stopped_before(journal, kept[0]), 0)
        # Whichever kept file moves first stops the run.
        self.run_kill("as the kept files start to move",
                      self.stopped_at(self.kept_files(), "the first kept file"), check, "old")

    def test_kill_in_the_middle_of_the_kept_moves(self):
        def check(journal):
            moved = self.assert_swap_stopped_before(journal, "Lodestar\\k0150.lua")
            self.assertTrue(0 < moved < self.KEPT, moved)
        self.run_kill("while the kept files move",
                      self.stopped_at(["k0150.lua"], "k0150.lua"), check, "old")

    def test_kill_as_the_last_kept_file_moves(self):
        def check(journal):
            moved = self.assert_swap_stopped_before(journal, "Lodestar\\k0299.lua")
            self.assertEqual(moved, self.KEPT - 1, "k0299.lua is not the last kept file to move")
        self.run_kill("as the last kept file moves",
                      self.stopped_at(["k0299.lua"], "k0299.lua"), check, "old")

    def test_kill_as_the_old_folder_moves_aside(self):
        def check(journal):
            # Every kept entry has moved, the old folder has moved aside whole,
            # and the new one has not moved in: no Lodestar folder at all.
            self.assertTrue(journal.endswith("\nswap\n"), journal)
            kept = self.kept_in_journal(journal)
            self.assertEqual(len(kept), self.KEPT + 1, journal)
            self.assertEqual(self.kept_in_staging(kept), kept)
            self.assertFalse(os.path.lexists(os.path.join(self.addons, "Lodestar")))
            self.assertEqual(self.count(REPLACED), self.FILES + 1)
            self.assertEqual(self.count(STAGING), self.STAGED_ENTRIES + self.KEPT + 1)
        self.run_kill("as the old folder moves aside",
                      self.held_after_moving_away("Lodestar", "the old folder's move"), check,
                      "old")

    # ---- after an update: the next start's check of the new files ----

    def update_then_kill(self, files=3):
        """Installs the old addon, updates it with the real updater and kills
        the updater as soon as the update is done (the launcher started): as a
        power cut would end it. Gives the old and the new addon."""
        old = self.install_old(files)
        new = self.publish(new_tree(files))
        self.start_server()
        self.fresh_log()
        self.start_updater()
        self.assertTrue(self.wait_for_status(NEW_VERSION), statuses())
        wine_game.click(self.display, self.window, wine_game.LAUNCH_BUTTON)
        self.assertTrue(wine_game.wait_for(
            lambda: wine_game.starts(self.game, "World of Warcraft Launcher.exe"), 120),
            f"the update never finished: {statuses()}")
        self.kill_updater()
        self.assertEqual(self.addon(), new)
        self.installed_and_kept(old)
        return old, new

    def test_power_cut_after_an_update(self):
        # What a power cut in the seconds after the update can leave of files
        # the system had not written out yet: one empty, one cut short.
        old, _ = self.update_then_kill()
        for name, keep in (("media/new.tga", 0), ("f0001.lua", 4)):
            path = os.path.join(self.addons, "Lodestar", *name.split("/"))
            with open(path, "r+b") as f:
                f.truncate(keep)
        leftovers = self.next_start_leftovers("old")
        self.assertEqual(leftovers, [])
        self.assertEqual(wine_game.snapshot(self.addons), old)
        self.record("after update", "killed at once, then a new file emptied and another cut "
                    "short (a power cut)", "killed", "old", statuses()[-1], leftovers)

    def test_next_start_after_an_update(self):
        _, new = self.update_then_kill()
        leftovers = self.next_start_leftovers("new")
        self.assertEqual(leftovers, [])
        self.assertEqual(wine_game.snapshot(self.addons), new)
        self.record("after update", "killed at once, files whole", "killed", "new",
                    statuses()[-1], leftovers)

    def put_a_copy_made_by_hand(self):
        """The addon installed again by hand (or by another addon manager):
        version 1.3.0 with a file of the player's own, made beside the AddOns
        folder and moved into the place of the updater's Lodestar."""
        made = os.path.join(self.work, "by hand", "Lodestar")
        os.makedirs(made)
        with open(os.path.join(made, "Lodestar.toc"), "wb") as f:
            f.write(b"## Title: Lodestar\r\n## Version: 1.3.0\r\n")
        with open(os.path.join(made, "mine.lua"), "wb") as f:
            f.write(b"-- the player's own\r\n")
        placed = os.path.join(self.addons, "Lodestar")
        if os.path.exists(placed):
            os.rename(placed, os.path.join(self.work, "the updater's Lodestar"))
        os.rename(made, placed)
        return wine_game.snapshot(self.addons)

    def assert_set_aside(self, by_hand, leftovers):
        self.assertIn(JOURNAL + ".rejected", leftovers)
        after = wine_game.snapshot(self.addons)
        by_hand[JOURNAL + ".rejected"] = by_hand.pop(JOURNAL)
        self.assertEqual(after, by_hand)

    def test_addon_put_back_by_hand_after_an_update(self):
        self.update_then_kill()
        by_hand = self.put_a_copy_made_by_hand()
        leftovers = self.next_start_leftovers(
            "new", settled=lambda: not os.path.exists(os.path.join(self.addons, JOURNAL)))
        self.assert_set_aside(by_hand, leftovers)
        self.record("after update", "killed at once, then Lodestar 1.3.0 put in its place by "
                    "hand", "killed", "the player's", statuses()[-1], leftovers)

    def test_addon_put_back_by_hand_during_a_swap(self):
        self.install_old(self.FILES, self.KEPT)
        self.publish(new_tree(self.FILES))
        self.start_server()
        self.fresh_log()
        self.start_updater()
        self.assertTrue(self.wait_for_status(NEW_VERSION), statuses())
        stop = self.stopped_at(["k0150.lua"], "k0150.lua")
        stop(lambda: wine_game.click(self.display, self.window, wine_game.LAUNCH_BUTTON))
        self.assertTrue(self.journal().endswith("\nswap\n"), self.journal())
        by_hand = self.put_a_copy_made_by_hand()
        # The run's copy of the old addon is left where it was: the window says
        # so rather than offer anything over it.
        leftovers = self.next_start_leftovers(
            "the player's",
            settled=lambda: not os.path.exists(os.path.join(self.addons, JOURNAL)))
        self.assert_set_aside(by_hand, leftovers)
        self.record("install", "killed while the kept files move, then Lodestar 1.3.0 put in "
                    "its place by hand", "killed", "the player's", statuses()[-1], leftovers)

    def test_kill_while_the_next_start_removes_the_old_copy(self):
        # The next start has checked the new files; f0750.lua of the replaced
        # copy is among those it then deletes, and its delete stops it there.
        _, new = self.update_then_kill(self.FILES)
        self.fresh_log()
        stall = Stall([os.path.join(self.addons, REPLACED, "Lodestar", "f0750.lua")])
        self.addCleanup(stall.release)
        self.start_updater()
        reached = wine_game.wait_for(stall.reached, 300)
        self.kill_updater()
        stall.release()
        self.assertTrue(reached, "the next start never removed the replaced copy")
        # Checked and emptied before the copy goes: nothing is put back.
        self.assertEqual(self.journal(), "Lodestar install journal 2\n")
        self.assertEqual(self.addon(), new)
        at_kill = ", ".join(sorted(set(os.listdir(self.addons)) - {"Lodestar"}))
        leftovers = self.next_start_leftovers("new")
        self.assertEqual(leftovers, [])
        self.assertEqual(wine_game.snapshot(self.addons), new)
        self.record("next start", f"killed while the replaced copy is removed; left {at_kill}",
                    "killed", "new", statuses()[-1], leftovers)



if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[1:]])
