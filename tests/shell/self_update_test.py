#!/usr/bin/python3
"""The updater replaces itself, end to end: two real builds of the updater that
differ in LODESTAR_UPDATER_VERSION, the product's 1.0.0 installed in a folder
of the Wine prefix as C:\\lodestar-self\\LodestarUpdater.exe, and a release
published with tools/publish --updater offering another build, signed with the
demo key the build trusts and served on the build settings' port. The player
starts the program, clicks 开始运行 and closes the window; what is on disk
afterwards, and what the next start logs, tell whether the program replaced
itself.

    self_update_test.py [SelfUpdateTest.test_name ...]

As a benchmark, N roads from 1.0.0 to 1.1.0, printing how long the new copy's
self-test took (from its start to its end, as the updater measures it) and how
long after the old process said it was ending the new copy had taken its place:
    self_update_test.py --bench N
"""
import hashlib
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import unittest

import pefile

SOURCE_DIR = os.environ["LODESTAR_SOURCE_DIR"]
BINARY_DIR = os.environ["LODESTAR_BINARY_DIR"]
PREFIX = os.environ["LODESTAR_WINEPREFIX"]
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
import signing  # noqa: E402
import wine_game  # noqa: E402

OLD_BUILD = os.path.join(BINARY_DIR, "shell", "LodestarUpdater.exe")
NEW_BUILD = os.path.join(BINARY_DIR, "tests", "update", "self", "updater_1_1_0.exe")
DAMAGED_BUILD = os.path.join(BINARY_DIR, "tests", "update", "self",
                             "updater_1_1_0_damaged_skin.exe")
STUBS = os.environ.get("LODESTAR_GAME_STUBS") or os.path.join(BINARY_DIR, "tools", "stubs")
WINE_RUN = os.path.join(SOURCE_DIR, "tools", "wine-run")
WINE64_RUN = ["env", "LODESTAR_WINE_ARCH=x86_64", WINE_RUN]
DEMO_KEY = os.path.join(SOURCE_DIR, "demo", "DEMO-ONLY-manifest-signing-key.pem")
GAME_DIR = "C:\\lodestar-self-game\\World of Warcraft\\"
PROGRAM_DIR = "C:\\lodestar-self\\"
# The machine of this build tree's updater, as the manifest's "Updater" names it.
MACHINE = {0x014C: "i686", 0x8664: "x86_64"}[
    pefile.PE(OLD_BUILD, fast_load=True).FILE_HEADER.Machine]
OFFERED = f"/rivuzezoraz/LodestarUpdater-1.1.0-{MACHINE}.exe"
LAUNCHER, WOW = "World of Warcraft Launcher.exe", "Wow.exe"
SLOWDOWN = 10 if os.environ.get("LODESTAR_I386_EMULATION") else 1
WAIT_S = 90 * SLOWDOWN
UP_TO_DATE = "当前为最新版本，点击开始运行启动游戏"
NEW_VERSION = "发现新版本1.2.0，请点击运行更新插件"
READY = "点击开始运行启动游戏"
# What the road of an addon update shows, and nothing else.
ROAD_STATUSES = {"正在检查更新…", NEW_VERSION, "更新中，请稍后", "更新完成，启动游戏中", READY,
                 UP_TO_DATE}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def product_version(path):
    """The version resource's ProductVersion of a program."""
    pe = pefile.PE(path, fast_load=False)
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                if b"ProductVersion" in table.entries:
                    return table.entries[b"ProductVersion"].decode()
    return None


def log_lines():
    try:
        return read(wine_game.updater_log(PREFIX)).decode("gbk", "replace").splitlines()
    except (FileNotFoundError, TypeError):
        return []


def logged(text):
    return any(text in line for line in log_lines())


def fresh_log():
    path = wine_game.updater_log(PREFIX)
    if path and os.path.exists(path):
        os.remove(path)


class SelfUpdateTest(unittest.TestCase):
    def setUp(self):
        with open(PREFIX + ".display") as f:
            self.display = f.read().strip()
        self.work = tempfile.mkdtemp(prefix="lodestar-self-update-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.release = os.path.join(self.work, "release")
        self.port = wine_game.manifest_port(BINARY_DIR)
        self.folder = wine_game.game_folder(PREFIX, PROGRAM_DIR)
        shutil.rmtree(self.folder, True)
        os.makedirs(self.folder)
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.program = os.path.join(self.folder, "LodestarUpdater.exe")
        shutil.copy(OLD_BUILD, self.program)
        self.game = wine_game.game_folder(PREFIX, GAME_DIR)
        self.addCleanup(shutil.rmtree, os.path.dirname(self.game), True)
        self.addCleanup(wine_game.delete_install_path, WINE64_RUN)
        self.assertEqual(wine_game.set_install_path(WINE64_RUN, GAME_DIR), 0)

    # ---- The release and its server ----

    def publish(self, offered_build, installed_addon, mirror=None):
        """The demo addon as release 1.2.0 offering offered_build as the updater
        of this build's machine; installed_addon is what the game folder holds
        of Lodestar. mirror: the base address of a mirror of the release."""
        published = subprocess.run(
            [os.path.join(SOURCE_DIR, "tools", "publish"), os.path.join(SOURCE_DIR, "demo", "Lodestar"),
             "--version", "1.2.0", "--changelog", os.path.join(SOURCE_DIR, "demo", "changelog.txt"),
             "--base-url", f"http://127.0.0.1:{self.port}/rivuzezoraz/", "--out", self.release,
             "--key", DEMO_KEY, "--updater", offered_build,
             *(["--mirror", mirror] if mirror else [])],
            capture_output=True, text=True)
        self.assertEqual(published.returncode, 0, published.stderr)
        self.served = os.path.join(self.release, os.path.basename(OFFERED))
        self.assertTrue(os.path.exists(self.served), os.listdir(self.release))
        self.addons = wine_game.prepare_game_folder(self.game, STUBS, installed_addon)
        self.start_server()

    def sign_again(self, change):
        """Changes the manifest's offer and signs it again with the demo key."""
        path = os.path.join(self.release, "version.txt")
        manifest = json.loads(read(path).decode("gbk"))
        change(manifest["Updater"][MACHINE])
        data = json.dumps(manifest, ensure_ascii=False).encode("gbk")
        write(path, data)
        write(path + ".sig", signing.sign(signing.load_private_key(DEMO_KEY), data))

    def start_server(self):
        self.requests = self.serve(self.release, self.port, "server")

    def serve(self, root, port, name):
        """A demo server of root on 127.0.0.1:port (0: any free port); the path
        of its request log, and the port in self.ports[name]."""
        requests = os.path.join(self.work, name + "-requests.log")
        port_file = os.path.join(self.work, name + ".port")
        with open(os.path.join(self.work, name + ".log"), "w") as log:
            server = wine_game.start_listening(
                [os.path.join(SOURCE_DIR, "tools", "demo-server"), "--root", root,
                 "--port", str(port), "--port-file", port_file, "--request-log",
                 requests], port_file, stdout=log, stderr=log)
        self.addCleanup(wine_game.stop_process, server)
        self.assertIsNotNone(server, f"no server on 127.0.0.1:{port}")
        with open(port_file) as f:
            self.ports = {**getattr(self, "ports", {}), name: int(f.read())}
        return requests

    def requested(self, path, requests=None):
        try:
            return read(requests or self.requests).decode().splitlines().count(f"GET {path}")
        except FileNotFoundError:
            return 0

    # ---- The program ----

    def start(self):
        """Starts the program in its folder as a player does; its process and window."""
        known = wine_game.windows_named(self.display)
        process = subprocess.Popen([WINE_RUN, PROGRAM_DIR + "LodestarUpdater.exe"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(wine_game.stop_process, process)
        window = wine_game.find_new_window(self.display, known, WAIT_S)
        self.assertIsNotNone(window, f"no window titled {wine_game.WINDOW_TITLE}: {log_lines()}")
        return process, window

    def wait_for_status(self, status):
        self.assertTrue(
            wine_game.wait_for(lambda: wine_game.logged_statuses(PREFIX)[-1:] == [status], WAIT_S),
            f"the window never said {status}: {wine_game.logged_statuses(PREFIX)}")

    def wait_for_log(self, text):
        self.assertTrue(wine_game.wait_for(lambda: logged(text), WAIT_S),
                        f"the log never said {text!r}: " + "\n".join(log_lines()))

    def play_and_close(self, process, window):
        """Clicks 开始运行 once the addon is up to date, waits for the game, closes."""
        starts = wine_game.starts(self.game, WOW)
        wine_game.click(self.display, window, wine_game.LAUNCH_BUTTON)
        self.assertTrue(wine_game.wait_for(lambda: wine_game.starts(self.game, WOW) > starts,
                                           WAIT_S), "the game did not start")
        if SLOWDOWN > 1:
            wine_game.wait_for_wininet_threads_to_end(process.pid, 120 * SLOWDOWN)
        wine_game.click(self.display, window, wine_game.CLOSE_BUTTON)
        self.assertEqual(process.wait(WAIT_S), 0)

    def left_beside(self):
        return sorted(os.listdir(self.folder))

    def assert_program_as_it_was(self):
        self.assertEqual(read(self.program), read(OLD_BUILD))
        self.assertEqual(self.left_beside(), ["LodestarUpdater.exe"])

    def run_offer_refused(self, why):
        """The whole road with an offer that must not replace the program."""
        fresh_log()
        process, window = self.start()
        self.wait_for_status(UP_TO_DATE)
        self.wait_for_log(why)
        self.play_and_close(process, window)
        self.assertFalse(wine_game.wait_for(lambda: read(self.program) != read(OLD_BUILD), 5),
                         "the program was replaced")
        self.assert_program_as_it_was()
        self.assertEqual(product_version(self.program), "1.0.0")
        self.assertEqual(self.requested(OFFERED), 1)
        # Nothing is said to the player.
        self.assertLessEqual(set(wine_game.logged_statuses(PREFIX)), ROAD_STATUSES)

    # ---- The cases ----

    def test_1_0_0_offered_1_1_0_is_1_1_0_after_the_window_closes(self):
        installed = os.path.join(SOURCE_DIR, "demo", "Lodestar")
        self.publish(NEW_BUILD, installed)
        fresh_log()
        process, window = self.start()
        self.wait_for_log(f"start LodestarUpdater 1.0.0 {MACHINE}")
        self.assertIn(f"start LodestarUpdater 1.0.0 {MACHINE}", log_lines()[0])
        self.wait_for_status(UP_TO_DATE)
        self.wait_for_log("passed its self-test")
        # Nothing changes while the window is open.
        self.assertEqual(read(self.program), read(OLD_BUILD))
        self.play_and_close(process, window)

        # The new copy takes the program's name once the old process is gone.
        self.assertTrue(wine_game.wait_for(
            lambda: "LodestarUpdater.exe.new" not in self.left_beside(), WAIT_S),
            f"the new copy never took the program's place: {self.left_beside()}\n" +
            "\n".join(log_lines()))
        self.assertEqual(product_version(self.program), "1.1.0")
        self.assertEqual(read(self.program), read(NEW_BUILD))
        self.assertEqual(self.left_beside(), ["LodestarUpdater.exe", "LodestarUpdater.exe.old"])
        self.assertEqual(read(self.program + ".old"), read(OLD_BUILD))
        self.assertEqual(self.requested(OFFERED), 1)

        # The next start is the new program; its window up, it deletes the old
        # copy, and the same offer, no longer newer, fetches nothing.
        fresh_log()
        process, window = self.start()
        self.assertIn(f"start LodestarUpdater 1.1.0 {MACHINE}", log_lines()[0])
        self.assertTrue(wine_game.wait_for(lambda: self.left_beside() == ["LodestarUpdater.exe"],
                                           WAIT_S), f"the old copy stayed: {self.left_beside()}")
        self.wait_for_status(UP_TO_DATE)
        self.wait_for_log("not newer than this one")
        self.play_and_close(process, window)
        self.assertEqual(self.requested(OFFERED), 1)
        self.assertEqual(product_version(self.program), "1.1.0")

    def test_an_offer_its_first_address_no_longer_serves_comes_from_its_mirror(self):
        # The mirror serves the release once it is published; its port is
        # needed first, to publish it.
        mirror_root = os.path.join(self.work, "mirror")
        os.makedirs(mirror_root)
        write(os.path.join(mirror_root, "version.txt"), b"{}")
        mirror_requests = self.serve(mirror_root, 0, "mirror")
        self.publish(NEW_BUILD, os.path.join(SOURCE_DIR, "demo", "Lodestar"),
                     mirror=f"http://127.0.0.1:{self.ports['mirror']}/rivuzezoraz/")
        shutil.copytree(self.release, mirror_root, dirs_exist_ok=True)
        os.remove(self.served)
        fresh_log()
        process, window = self.start()
        self.wait_for_status(UP_TO_DATE)
        self.wait_for_log("passed its self-test")
        self.play_and_close(process, window)
        self.assertTrue(wine_game.wait_for(
            lambda: "LodestarUpdater.exe.new" not in self.left_beside(), WAIT_S),
            f"the new copy never took the program's place: {self.left_beside()}")
        self.assertEqual(read(self.program), read(NEW_BUILD))
        self.assertEqual(self.requested(OFFERED), 1)
        self.assertEqual(self.requested(OFFERED, mirror_requests), 1)

    def test_a_build_that_fails_its_self_test_leaves_1_0_0(self):
        # The 1.1.0 build with a damaged skin.
        self.publish(DAMAGED_BUILD, os.path.join(SOURCE_DIR, "demo", "Lodestar"))
        self.run_offer_refused("its skin cannot be read")

    def test_random_bytes_with_the_right_digest_leave_1_0_0(self):
        self.publish(NEW_BUILD, os.path.join(SOURCE_DIR, "demo", "Lodestar"))
        noise = os.urandom(len(read(NEW_BUILD)))
        write(self.served, noise)
        self.sign_again(lambda offer: offer.update(SHA256=hashlib.sha256(noise).hexdigest(),
                                                   Size=str(len(noise))))
        self.run_offer_refused("it does not start")

    def test_a_wrong_digest_replaces_nothing(self):
        self.publish(NEW_BUILD, os.path.join(SOURCE_DIR, "demo", "Lodestar"))
        changed = bytearray(read(self.served))
        changed[len(changed) // 2] ^= 1
        write(self.served, bytes(changed))
        self.run_offer_refused("is not the manifest's")

    def test_a_wrong_size_replaces_nothing(self):
        self.publish(NEW_BUILD, os.path.join(SOURCE_DIR, "demo", "Lodestar"))
        write(self.served, read(self.served) + b"x")
        self.run_offer_refused("named for it")

    def test_a_read_only_folder_fetches_nothing_and_the_addon_update_works(self):
        self.publish(NEW_BUILD, os.path.join(SOURCE_DIR, "demo", "installed", "Lodestar"))
        self.make_read_only(self.folder)
        fresh_log()
        process, window = self.start()
        self.wait_for_status(NEW_VERSION)
        wine_game.click(self.display, window, wine_game.LAUNCH_BUTTON)
        self.assertTrue(wine_game.wait_for(lambda: wine_game.starts(self.game, LAUNCHER), WAIT_S),
                        "the addon update did not start the launcher")
        self.wait_for_status(READY)
        # Offered once the addon update is done.
        self.wait_for_log("the program's folder cannot be written")
        self.assertEqual(wine_game.snapshot(os.path.join(self.addons, "Lodestar")),
                         wine_game.snapshot(os.path.join(SOURCE_DIR, "demo", "Lodestar")))
        self.play_and_close(process, window)
        self.assertEqual(self.requested(OFFERED), 0)
        self.assert_program_as_it_was()
        self.assertLessEqual(set(wine_game.logged_statuses(PREFIX)), ROAD_STATUSES)

    def make_read_only(self, folder):
        """A folder nobody may write to, as one only administrators may change
        is to a player; root ignores permissions, but not the immutable flag."""
        os.chmod(folder, 0o555)
        self.addCleanup(os.chmod, folder, 0o755)
        if os.geteuid() == 0:
            subprocess.run(["chattr", "+i", folder], check=True)
            self.addCleanup(subprocess.run, ["chattr", "-i", folder])
        probe = os.path.join(folder, "probe")
        try:
            open(probe, "wb").close()
        except OSError:
            return
        os.remove(probe)
        self.fail(f"{folder} could not be made read-only here")


def stamp(line):
    """The seconds of a log line's time stamp."""
    hours, minutes, seconds = line.split(" ")[1].split(":")
    return int(hours) * 3600 + int(minutes) * 60 + float(seconds)


class Bench(SelfUpdateTest):
    def runTest(self):
        pass

    def road(self):
        """One road from 1.0.0 to 1.1.0: the self-test's and the swap's milliseconds."""
        shutil.copy(OLD_BUILD, self.program)
        fresh_log()
        process, window = self.start()
        self.wait_for_log("passed its self-test")
        wine_game.click(self.display, window, wine_game.CLOSE_BUTTON)
        self.assertEqual(process.wait(WAIT_S), 0)
        self.wait_for_log("the new copy took the program's place")
        lines = log_lines()
        tested = next(line for line in lines if "passed its self-test in" in line)
        ending = next(line for line in lines if "finishes the swap once" in line)
        swapped = next(line for line in lines if "took the program's place" in line)
        os.remove(self.program + ".old")
        return (int(re.search(r"passed its self-test in (\d+) ms", tested).group(1)),
                (stamp(swapped) - stamp(ending)) * 1000)


def bench(runs):
    setting = Bench()
    setting.setUp()
    try:
        setting.publish(NEW_BUILD, os.path.join(SOURCE_DIR, "demo", "Lodestar"))
        figures = [setting.road() for _ in range(runs)]
    finally:
        setting.doCleanups()
    for name, values in (("self-test", [f[0] for f in figures]),
                         ("swap after the old process's last line", [f[1] for f in figures])):
        print(f"{name}: median {statistics.median(values):.0f} ms, range "
              f"{min(values):.0f}-{max(values):.0f} ms over {runs} roads")


def main():
    if sys.argv[1:2] == ["--bench"]:
        bench(int(sys.argv[2]) if len(sys.argv) > 2 else 9)
        return 0
    for build in (OLD_BUILD, NEW_BUILD, DAMAGED_BUILD):
        if not os.path.isfile(build):
            print(f"FAILED: {build} is not built")
            return 1
    result = unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[1:], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
