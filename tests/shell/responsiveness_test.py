#!/usr/bin/python3
"""The window always answers: the real updater under Wine, its registry naming a
game folder, against a manifest server on 127.0.0.1 that answers only after a
long wait, probed by responsiveness_probe.exe, which starts the updater, sends
its window WM_NULL every 10 ms from the moment it exists and times every
answer.

As tests (ctest), in the test run's Wine prefix and on its display:
  responsiveness_test.py [TestClass.test_name ...]
- while the manifest takes 10 s, the window answers all the while (a bound
  far above the 50 ms goal, so that a loaded machine does not fail it), and
  the refresh ends as it always has once the manifest is there;
- while the server stays silent, the window closes at once and the process
  is gone long before the server's silence or the stall limit would end.

As a benchmark, printing the figures of N runs against the 50 ms goal:
  responsiveness_test.py --bench N
"""
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import unittest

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
PROBE = os.path.join(BINARY_DIR, "tests", "shell", "responsiveness_probe.exe")
STUBS = os.path.join(BINARY_DIR, "tools", "stubs")
# The test build trusts manifests signed with the demo key.
DEMO_KEY = os.path.join(SOURCE_DIR, "demo", "DEMO-ONLY-manifest-signing-key.pem")
GAME_DIR = "C:\\lodestar-responsiveness\\World of Warcraft\\"
MANIFEST_PATH = "/rivuzezoraz/version.txt"
WINDOW_CLASS = "UIMainFrame"

MANIFEST_WAIT_S = 10
# Long enough past the manifest's wait for the refresh to have ended.
PROBE_MS = (MANIFEST_WAIT_S + 4) * 1000
GOAL_MS = 50
# The tests' bound for the longest freeze during the wait: far above the goal,
# far below the wait, so that only a window that waits for the server fails.
LONGEST_ALLOWED_MS = 2000
# Under Wine a closed window's process takes about 2 s to end, a minimal Win32
# window's just as long; a process that waited for the server would take the
# server's silence, 120 s, or the 30 s stall limit. The bound separates those:
# at once, even on a loaded machine, against 30 s or more.
EXIT_ALLOWED_MS = 20000
REFERENCE = os.path.join(BINARY_DIR, "tests", "bench", "startup", "startup_reference.exe")
REFERENCE_CLASS = "LodestarStartupReference"
NEW_VERSION = "发现新版本1.2.0，请点击运行更新插件"
CHECKING = "正在检查更新…"


def statuses():
    return wine_game.logged_statuses(PREFIX)


def fresh_log():
    path = wine_game.updater_log(PREFIX)
    if path and os.path.exists(path):
        os.remove(path)


class SlowManifestServer:
    """A signed manifest offering 1.2.0 on the build's manifest port, answered
    only after delay seconds; its signature at once."""

    def __init__(self, delay):
        self.root = tempfile.mkdtemp(prefix="lodestar-responsiveness-")
        port = wine_game.manifest_port(BINARY_DIR)
        manifest = ('{"Version":"1.2.0","FileName":"Lodestar-1.2.0.zip",'
                    f'"DownloadLink":"http://127.0.0.1:{port}/rivuzezoraz/Lodestar-1.2.0.zip",'
                    '"ChangeLog":"x","SHA256":"%s"}' % hashlib.sha256(b"package").hexdigest())
        path = os.path.join(self.root, MANIFEST_PATH.lstrip("/"))
        os.makedirs(os.path.dirname(path))
        with open(path, "wb") as f:
            f.write(manifest.encode())
        with open(path + signing.SIGNATURE_SUFFIX, "wb") as f:
            f.write(signing.sign(signing.load_private_key(DEMO_KEY), manifest.encode()))
        self.server = http_server.start(self.root, port, delays={MANIFEST_PATH: delay})

    def requests(self):
        return [line for line in http_server.requests(self.root)
                if line.split(" ")[1:2] == [MANIFEST_PATH]]

    def stop(self):
        http_server.stop(self.server)
        shutil.rmtree(self.root, True)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def run_probe(arguments, timeout):
    """Runs the probe with arguments, for timeout seconds at most; its figures
    as a dict of floats."""
    result = subprocess.run([WINE_RUN, PROBE, *arguments], stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=timeout)
    if result.returncode != 0:
        raise AssertionError(f"the probe failed ({result.returncode}): {result.stderr.strip()}")
    line = result.stdout.strip().splitlines()[-1]
    return {key: float(value) for key, value in (pair.split("=") for pair in line.split())}


def probe(probe_ms, program=UPDATER, window_class=WINDOW_CLASS):
    """Runs the program under the probe, closing it after probe_ms; the probe's
    figures."""
    return run_probe([window_class, windows_path(program), str(probe_ms), "close"],
                     probe_ms / 1000 + 180)


class Setting:
    """The game folder named by the registry and the slow server, for one run."""

    def __init__(self, delay):
        self.game = wine_game.game_folder(PREFIX, GAME_DIR)
        wine_game.prepare_game_folder(self.game, STUBS, None)
        assert wine_game.set_install_path([WINE_RUN], GAME_DIR) == 0
        self.server = SlowManifestServer(delay)
        fresh_log()

    def stop(self):
        self.server.stop()
        wine_game.delete_install_path([WINE_RUN])
        shutil.rmtree(os.path.dirname(self.game), True)


class ResponsivenessTest(unittest.TestCase):
    def setUp(self):
        self.setting = Setting(delay=MANIFEST_WAIT_S)
        self.addCleanup(self.setting.stop)

    def test_window_answers_while_the_manifest_takes_ten_seconds(self):
        figures = probe(PROBE_MS)
        print(f"\n{figures}")
        self.assertEqual(len(self.setting.server.requests()), 1)
        self.assertLess(figures["longest_block_ms"], LONGEST_ALLOWED_MS,
                        "the window stopped answering while the manifest was on its way")
        self.assertLess(figures["startup_block_ms"], LONGEST_ALLOWED_MS,
                        "start-up waited for the manifest")
        self.assertGreater(figures["sends"], 0)
        # The check was announced; once the manifest came, the refresh ended as
        # it always has.
        self.assertEqual(statuses(), [CHECKING, NEW_VERSION])
        self.assertLess(figures["exit_ms"], EXIT_ALLOWED_MS)
        self.assertEqual(figures["exit_code"], 0)


class SilentServerTest(unittest.TestCase):
    def setUp(self):
        # Silent for far longer than the test waits.
        self.setting = Setting(delay=120)
        self.addCleanup(self.setting.stop)

    def test_window_closes_at_once_while_the_server_is_silent(self):
        figures = probe(2000)
        print(f"\n{figures}")
        self.assertEqual(len(self.setting.server.requests()), 1)
        self.assertLess(figures["longest_block_ms"], LONGEST_ALLOWED_MS)
        self.assertLess(figures["exit_ms"], EXIT_ALLOWED_MS,
                        "closing waited for the silent server")
        self.assertEqual(figures["exit_code"], 0)
        # The refresh never ended: only the check was announced.
        self.assertEqual(statuses(), [CHECKING])


def bench(runs):
    """Prints each run's figures and their spread beside the goal."""
    longest, startup = [], []
    for run in range(runs):
        setting = Setting(delay=MANIFEST_WAIT_S)
        try:
            figures = probe(PROBE_MS)
            ended = statuses() == [NEW_VERSION]
        finally:
            setting.stop()
        longest.append(figures["longest_block_ms"])
        startup.append(figures["startup_block_ms"])
        print(f"run {run + 1}: window made {figures['window_ms']:.0f} ms, "
              f"start-up block {figures['startup_block_ms']:.1f} ms, "
              f"longest block while the manifest waits {figures['longest_block_ms']:.1f} ms "
              f"(at {figures['longest_at_ms'] / 1000:.1f} s) "
              f"({figures['over_50ms']:.0f} of {figures['sends']:.0f} answers over {GOAL_MS} ms), "
              f"window gone {figures['window_gone_ms']:.0f} ms and process ended "
              f"{figures['exit_ms']:.0f} ms after the close request, "
              f"refresh ended: {'yes' if ended else 'NO'}", flush=True)
    print(f"longest block while the manifest waits: median {statistics.median(longest):.1f} ms, "
          f"range {min(longest):.1f}-{max(longest):.1f} ms (goal under {GOAL_MS} ms: "
          f"{'met' if max(longest) < GOAL_MS else 'NOT met'} in {runs} runs)")
    print(f"start-up block (window made, message loop not yet running): median "
          f"{statistics.median(startup):.1f} ms, range {min(startup):.1f}-{max(startup):.1f} ms")
    if os.path.exists(REFERENCE):
        figures = probe(1000, REFERENCE, REFERENCE_CLASS)
        print(f"minimal Win32 window, same run: start-up block {figures['startup_block_ms']:.1f} "
              f"ms, process ended {figures['exit_ms']:.0f} ms after the close request")


if __name__ == "__main__":
    if sys.argv[1:2] == ["--bench"]:
        bench(int(sys.argv[2]) if len(sys.argv) > 2 else 5)
    else:
        unittest.main(argv=[sys.argv[0], "-v", *sys.argv[1:]])
