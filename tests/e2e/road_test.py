#!/usr/bin/python3
"""The road of an update, end to end: publish a signed release, serve it,
start the updater on a game folder with an older Lodestar, press the launch
button, and check what lands on disk and which game programs start. Manifests
that are not the publisher's (changed after signing, signed with another key,
without their signature, or signed without the package's SHA256) must leave the
addon untouched and the game startable.

Runs in the test run's Wine prefix and on its display. The updater's manifest
address is compiled in, so the release is served on 127.0.0.1 at the port of
the build settings (the CMake cache's LODESTAR_MANIFEST_URL), signed with the
demo key whose public half the default build carries.
"""
import hashlib
import io
import json
import os
import shutil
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

EXE = os.path.join(BINARY_DIR, "shell", "LodestarUpdater.exe")
# The game's stand-ins are no part of the updater: where the updater is
# emulated, stand-ins the CPU runs (LODESTAR_GAME_STUBS) save minutes a start.
STUBS = os.environ.get("LODESTAR_GAME_STUBS") or os.path.join(BINARY_DIR, "tools", "stubs")
WINE_RUN = os.path.join(SOURCE_DIR, "tools", "wine-run")
# Wine's own tools run with the loader that runs on every machine, never emulated.
WINE64_RUN = ["env", "LODESTAR_WINE_ARCH=x86_64", WINE_RUN]
GAME_DIR = "C:\\lodestar-e2e\\World of Warcraft\\"
DEMO_KEY = os.path.join(SOURCE_DIR, "demo", "DEMO-ONLY-manifest-signing-key.pem")
LAUNCHER, WOW = "World of Warcraft Launcher.exe", "Wow.exe"
# Emulated (tools/with-i386-emulation), a Wine process needs minutes to start
# and runs many times slower.
SLOWDOWN = 10 if os.environ.get("LODESTAR_I386_EMULATION") else 1
WINDOW_WAIT_S = 90 * SLOWDOWN
UPDATE_WAIT_S = 120 * SLOWDOWN
EXIT_WAIT_S = 30 * SLOWDOWN
NEW_VERSION = "发现新版本1.2.0，请点击运行更新插件"
NETWORK_FAILED = "网络连接失败，请重试！"
# Shown when the button works again, 5 s after the launcher started.
READY = "点击开始运行启动游戏"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def fresh_log():
    """The updater's log from this start on: a status read is this run's."""
    log = wine_game.updater_log(PREFIX)
    if log and os.path.exists(log):
        os.remove(log)


def build_setting(name):
    with open(os.path.join(BINARY_DIR, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    return None


def hostile_package():
    """What a hijacker would rather install: a Lodestar of their own."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as package:
        package.writestr("Lodestar/Lodestar.toc", "## Version: 9.9.9\r\n")
        package.writestr("Lodestar/Lodestar.lua", "-- not the publisher's\r\n")
    return data.getvalue()


class RoadOfAnUpdateTest(unittest.TestCase):
    def setUp(self):
        with open(PREFIX + ".display") as f:
            self.display = f.read().strip()
        self.work = tempfile.mkdtemp(prefix="lodestar-e2e-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.addon = os.path.join(SOURCE_DIR, "demo", "Lodestar")
        self.release = os.path.join(self.work, "release")
        port = wine_game.manifest_port(BINARY_DIR)
        published = subprocess.run(
            [os.path.join(SOURCE_DIR, "tools", "publish"), self.addon, "--version", "1.2.0",
             "--changelog", os.path.join(SOURCE_DIR, "demo", "changelog.txt"),
             "--base-url", f"http://127.0.0.1:{port}/rivuzezoraz/", "--out", self.release,
             "--key", DEMO_KEY],
            capture_output=True, text=True)
        self.assertEqual(published.returncode, 0, published.stderr)
        self.manifest_path = os.path.join(self.release, "version.txt")
        self.demo_key = signing.load_private_key(DEMO_KEY)
        self.assertEqual(build_setting("LODESTAR_MANIFEST_PUBLIC_KEY"),
                         signing.public_key_setting(self.demo_key),
                         "the build must carry the demo public key (the default build setting)")
        self.start_server(port)

        self.game = wine_game.game_folder(PREFIX, GAME_DIR)
        self.addCleanup(shutil.rmtree, os.path.dirname(self.game), True)
        self.addons = wine_game.prepare_game_folder(
            self.game, STUBS, os.path.join(SOURCE_DIR, "demo", "installed", "Lodestar"))
        self.addCleanup(wine_game.delete_install_path, WINE64_RUN)
        self.assertEqual(wine_game.set_install_path(WINE64_RUN, GAME_DIR), 0)

    def start_server(self, port):
        self.requests = os.path.join(self.work, "requests.log")
        port_file = os.path.join(self.work, "port")
        self.server_log = os.path.join(self.work, "server.log")
        # Another run on this port (a demo, a suite of the same build tree)
        # ends in its own time: wait for the port.
        with open(self.server_log, "w") as log:
            server = wine_game.start_listening(
                [os.path.join(SOURCE_DIR, "tools", "demo-server"), "--root", self.release,
                 "--port", str(port), "--port-file", port_file, "--request-log", self.requests],
                port_file, stdout=log, stderr=log)
        self.addCleanup(wine_game.stop_process, server)
        self.assertIsNotNone(server, f"no server on 127.0.0.1:{port} (is tools/demo running?): "
                                     f"{read(self.server_log).decode(errors='replace')}")

    def requested(self, path):
        try:
            return read(self.requests).decode().splitlines().count(f"GET {path}")
        except FileNotFoundError:
            return 0

    def installed_matches_published(self):
        installed = wine_game.snapshot(os.path.join(self.addons, "Lodestar"))
        return installed == wine_game.snapshot(self.addon)

    def assert_installed_matches_published(self):
        installed = wine_game.snapshot(os.path.join(self.addons, "Lodestar"))
        published = wine_game.snapshot(self.addon)
        self.assertEqual(sorted(installed), sorted(published))
        for path in published:
            self.assertEqual(read(os.path.join(self.addons, "Lodestar", path)),
                             read(os.path.join(self.addon, path)), f"installed {path} differs")

    def start_updater(self):
        fresh_log()
        known_windows = wine_game.windows_named(self.display)
        updater = subprocess.Popen([WINE_RUN, EXE], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(wine_game.stop_process, updater)
        window = wine_game.find_new_window(self.display, known_windows, WINDOW_WAIT_S)
        self.assertIsNotNone(window, f"no window titled {wine_game.WINDOW_TITLE}")
        return updater, window

    def hostile_manifest(self):
        """The published manifest pointing at a hostile package with its true digest."""
        package = hostile_package()
        write(os.path.join(self.release, "Hostile-9.9.9.zip"), package)
        manifest = json.loads(read(self.manifest_path).decode("gbk"))
        manifest.update(Version="9.9.9", FileName="Hostile-9.9.9.zip",
                        DownloadLink=manifest["DownloadLink"].replace("Lodestar-1.2.0.zip",
                                                                      "Hostile-9.9.9.zip"),
                        SHA256=hashlib.sha256(package).hexdigest())
        return json.dumps(manifest, ensure_ascii=False).encode("gbk")

    def assert_refused(self):
        """The manifest is not taken: nothing is downloaded, the addon stays as it
        was, and the launch button starts the game."""
        before = wine_game.snapshot(self.addons)
        updater, window = self.start_updater()
        self.assertTrue(wine_game.wait_for(
            lambda: self.requested("/rivuzezoraz/version.txt.sig"), WINDOW_WAIT_S),
            "the updater never asked for the manifest's signature")
        # A click counts once the refresh has ended; the status it ends with is
        # logged in the same step that enables the button.
        self.assertTrue(wine_game.wait_for(
            lambda: wine_game.logged_statuses(PREFIX)[-1:] == [NETWORK_FAILED], WINDOW_WAIT_S),
            f"the refresh did not end refusing the manifest: {wine_game.logged_statuses(PREFIX)}")
        wine_game.click(self.display, window, wine_game.LAUNCH_BUTTON)
        self.assertTrue(wine_game.wait_for(lambda: wine_game.starts(self.game, WOW), 30),
                        "the launch button did not start Wow.exe")
        self.assertEqual(wine_game.snapshot(self.addons), before)
        self.assertEqual(wine_game.starts(self.game, LAUNCHER), 0)
        for package in ("Lodestar-1.2.0.zip", "Hostile-9.9.9.zip"):
            self.assertEqual(self.requested(f"/rivuzezoraz/{package}"), 0)
        wine_game.click(self.display, window, wine_game.CLOSE_BUTTON)
        self.assertEqual(updater.wait(30), 0)

    def test_manifest_changed_after_signing_is_refused(self):
        write(self.manifest_path, self.hostile_manifest())
        self.assert_refused()

    def test_manifest_signed_with_another_key_is_refused(self):
        manifest = self.hostile_manifest()
        write(self.manifest_path, manifest)
        write(self.manifest_path + ".sig", signing.sign(signing.generate_private_key(), manifest))
        self.assert_refused()

    def test_manifest_without_its_signature_is_refused(self):
        write(self.manifest_path, self.hostile_manifest())
        os.remove(self.manifest_path + ".sig")
        self.assert_refused()

    def test_signed_manifest_without_sha256_is_refused(self):
        # Signed by the publisher, but nothing ties the package to it: a swapped
        # package would be installed.
        manifest = json.loads(read(self.manifest_path).decode("gbk"))
        del manifest["SHA256"]
        data = json.dumps(manifest, ensure_ascii=False).encode("gbk")
        write(self.manifest_path, data)
        write(self.manifest_path + ".sig", signing.sign(self.demo_key, data))
        write(os.path.join(self.release, "Lodestar-1.2.0.zip"), hostile_package())
        self.assert_refused()

    def test_click_installs_the_release_and_starts_the_launcher_then_the_game(self):
        fresh_log()
        known_windows = wine_game.windows_named(self.display)
        updater = subprocess.Popen([WINE_RUN, EXE], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(wine_game.stop_process, updater)
        window = wine_game.find_new_window(self.display, known_windows, WINDOW_WAIT_S)
        self.assertIsNotNone(window, f"no window titled {wine_game.WINDOW_TITLE}")
        self.assertTrue(wine_game.wait_for(
            lambda: self.requested("/rivuzezoraz/version.txt"), WINDOW_WAIT_S),
            "the updater never fetched the manifest")
        # A click counts once the refresh has shown the offer.
        self.assertTrue(wine_game.wait_for(
            lambda: wine_game.logged_statuses(PREFIX)[-1:] == [NEW_VERSION], WINDOW_WAIT_S),
            f"no update offered: {wine_game.logged_statuses(PREFIX)}")
        self.assertFalse(self.installed_matches_published())

        wine_game.click(self.display, window, wine_game.LAUNCH_BUTTON)
        self.assertTrue(wine_game.wait_for(lambda: wine_game.starts(self.game, LAUNCHER),
                                           UPDATE_WAIT_S), "the launcher stub never started")
        self.assert_installed_matches_published()
        # The package is gone; the replaced copy and the journal wait for the
        # next start, which checks the new files before the copy goes.
        self.assertEqual(sorted(os.listdir(self.addons)),
                         ["Lodestar", "Lodestar.journal", "Lodestar.replaced", "Lodestar.staging"])
        self.assertEqual(self.requested("/rivuzezoraz/Lodestar-1.2.0.zip"), 1)
        self.assertEqual(self.requested("/rivuzezoraz/version.txt.sig"), 1)
        self.assertEqual(wine_game.starts(self.game, WOW), 0)

        self.assertTrue(wine_game.wait_for(
            lambda: wine_game.logged_statuses(PREFIX)[-1:] == [READY], UPDATE_WAIT_S),
            f"the button never came back: {wine_game.logged_statuses(PREFIX)}")
        # The run posts its end, which enables the button, right behind that
        # status: the window handles both before the click's input.
        wine_game.click(self.display, window, wine_game.LAUNCH_BUTTON)
        self.assertTrue(wine_game.wait_for(lambda: wine_game.starts(self.game, WOW),
                                           30 * SLOWDOWN),
                        "the second click did not start Wow.exe")
        time.sleep(1)
        self.assertEqual(wine_game.starts(self.game, WOW), 1)
        self.assertEqual(wine_game.starts(self.game, LAUNCHER), 1)
        self.assertEqual(self.requested("/rivuzezoraz/Lodestar-1.2.0.zip"), 1)

        if SLOWDOWN > 1:
            wine_game.wait_for_wininet_threads_to_end(updater.pid, 120 * SLOWDOWN)
        wine_game.click(self.display, window, wine_game.CLOSE_BUTTON)
        self.assertEqual(updater.wait(EXIT_WAIT_S), 0)


def main():
    if not os.path.isfile(EXE):
        print(f"FAILED: {EXE} is not built")
        return 1
    # Test names given on the command line run alone (the smoke set takes one).
    result = unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[1:], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
