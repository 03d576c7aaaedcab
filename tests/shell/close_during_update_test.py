#!/usr/bin/python3
"""Closing the updater while it downloads an update: the process ends with
exit code 0 at once, long before the download or the server's silence would
have ended, and the installed addon, the AddOns folder and its files are
exactly as they were; also when the server has gone silent in the middle of
the package.

Serves the manifest, signed with the demo key the default build trusts, on
the port the build settings name, with a package body that trickles or
stalls, and drives the real window on the test run's display.
"""
import hashlib
import io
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
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
import http_server  # noqa: E402
import signing  # noqa: E402
import wine_game  # noqa: E402

WINE_RUN = os.path.join(SOURCE_DIR, "tools", "wine-run")
UPDATER = os.path.join(BINARY_DIR, "shell", "LodestarUpdater.exe")
STUBS = os.path.join(BINARY_DIR, "tools", "stubs")
GAME_DIR = "C:\\lodestar-close\\World of Warcraft\\"
DEMO_KEY = os.path.join(SOURCE_DIR, "demo", "DEMO-ONLY-manifest-signing-key.pem")


def package():
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_STORED) as z:
        z.writestr("Lodestar/Lodestar.toc", "## Version: 2.0\n")
        z.writestr("Lodestar/big.bin", os.urandom(3 * 1024 * 1024))
    return data.getvalue()


# The package in 4 KiB pieces 40 ms apart, half a minute in all; or half of it,
# then a minute of silence (the updater gives up on a silent server after 30 s).
TRICKLING = "/slow/40/Lodestar-2.0.zip"
STALLING = "/flaky/cutpct=50,stall=60000/Lodestar-2.0.zip"
# Closing ends the process at once; one that waited for the body or the silent
# server would end 30 s or more after the close. Far above the 2 s a Wine
# process takes to end, far below those 30 s.
EXIT_ALLOWED_S = 20
NEW_VERSION = "发现新版本2.0，请点击运行更新插件"


class PackageServer:
    """The tests' HTTP server on the compiled-in port: the manifest at once, the
    package at its fault path."""

    def __init__(self, port, package_path):
        self.package_path = package_path
        self.root = tempfile.mkdtemp(prefix="lodestar-close-")
        body = package()
        manifest = ('{"Version":"2.0","FileName":"Lodestar-2.0.zip","DownloadLink":'
                    f'"http://127.0.0.1:{port}{package_path}","ChangeLog":"x",'
                    f'"SHA256":"{hashlib.sha256(body).hexdigest()}"}}').encode()
        os.makedirs(os.path.join(self.root, "rivuzezoraz"))
        with open(os.path.join(self.root, "rivuzezoraz", "version.txt"), "wb") as f:
            f.write(manifest)
        with open(os.path.join(self.root, "rivuzezoraz", "version.txt.sig"), "wb") as f:
            f.write(signing.sign(signing.load_private_key(DEMO_KEY), manifest))
        with open(os.path.join(self.root, "Lodestar-2.0.zip"), "wb") as f:
            f.write(body)
        self.server = http_server.start(self.root, port)

    def package_requested(self, timeout):
        return wine_game.wait_for(
            lambda: any(line.startswith("GET " + self.package_path + " ")
                        for line in http_server.requests(self.root)), timeout)

    def stalled(self, timeout):
        """True once the server has sent what it sends and gone silent."""
        return wine_game.wait_for(
            lambda: os.path.exists(os.path.join(self.root, ".stalls.log")), timeout)

    def stop(self):
        http_server.stop(self.server)
        shutil.rmtree(self.root, True)


class CloseDuringUpdateTest(unittest.TestCase):
    def setUp(self):
        with open(PREFIX + ".display") as f:
            self.display = f.read().strip()
        self.game = wine_game.game_folder(PREFIX, GAME_DIR)
        self.addCleanup(shutil.rmtree, os.path.dirname(self.game), True)
        self.addons = wine_game.prepare_game_folder(
            self.game, STUBS, os.path.join(SOURCE_DIR, "demo", "installed", "Lodestar"))
        self.addCleanup(wine_game.delete_install_path, [WINE_RUN])
        self.assertEqual(wine_game.set_install_path([WINE_RUN], GAME_DIR), 0)

    def test_closing_while_downloading_leaves_the_addon_as_it_was(self):
        self.close_while_downloading(TRICKLING)

    def test_closing_while_the_server_is_silent_ends_the_process_too(self):
        self.close_while_downloading(STALLING)

    def close_while_downloading(self, package_path):
        server = PackageServer(wine_game.manifest_port(BINARY_DIR), package_path)
        self.addCleanup(server.stop)
        before = wine_game.snapshot(self.addons)
        log = wine_game.updater_log(PREFIX)
        if log and os.path.exists(log):
            os.remove(log)
        known = wine_game.windows_named(self.display)
        updater = subprocess.Popen([WINE_RUN, UPDATER], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: updater.poll() is None and updater.kill())
        window = wine_game.find_new_window(self.display, known, 60)
        self.assertIsNotNone(window)
        # A click during the refresh is not an update's; the offer is logged in
        # the step that ends the refresh.
        self.assertTrue(wine_game.wait_for(
            lambda: wine_game.logged_statuses(PREFIX)[-1:] == [NEW_VERSION], 60),
            f"no update offered: {wine_game.logged_statuses(PREFIX)}")
        wine_game.click(self.display, window, wine_game.LAUNCH_BUTTON)
        self.assertTrue(server.package_requested(60), "the download never started")
        if package_path == STALLING:
            self.assertTrue(server.stalled(60), "the server never went silent")

        closed_at = time.monotonic()
        wine_game.click(self.display, window, wine_game.CLOSE_BUTTON)
        self.assertEqual(updater.wait(120), 0)
        self.assertLess(time.monotonic() - closed_at, EXIT_ALLOWED_S,
                        "closing waited for the download")
        self.assertEqual(wine_game.snapshot(self.addons), before)
        self.assertEqual(sorted(os.listdir(self.addons)), ["Lodestar"])
        self.assertEqual(wine_game.starts(self.game, "World of Warcraft Launcher.exe"), 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
