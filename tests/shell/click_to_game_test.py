#!/usr/bin/python3
"""The player can always play: the real updater under Wine, its registry naming
a game folder, against a manifest server on 127.0.0.1 that misbehaves in one
way per case, clicked on 开始运行 by responsiveness_probe.exe as soon as its
window answers. Whatever the server does, the game starts; the manifest check
ends on its own later, starting nothing more; and an endless body does not
make the process grow. A manifest offering an update that comes while the
click waits starts the update instead.

As tests (ctest), in the test run's Wine prefix and on its display:
  click_to_game_test.py [ClickToGameTest.test_name ...]

As a benchmark, printing click → game started over N runs each against a
refused, a silent and a trickling server:
  click_to_game_test.py --bench N
and, as the update benchmark of the window players click, click → the game's
launcher started for an update to a 64 MiB package (hard to compress) into a
fresh game folder and over an installed copy of 64 MiB, beside the same click
for a one-file package (what the click, the manifest and the launcher's start
cost whatever the package) and beside tests/bench/update/update_floor.exe
fetching and unpacking the same 64 MiB package from the same server into the
same kind of folder, N runs of each, taking turns; the updater's log splits
each update into its download and its install:
  click_to_game_test.py --update-bench N
and, as the benchmark of a package's mirrors, click → the game's launcher
started for the same 64 MiB package from one fast server alone, and from a
first address that throttles at 16 KiB/s with the fast one as its mirror,
with the bytes each server sent, N runs of each:
  click_to_game_test.py --mirror-bench N
"""
import contextlib
import hashlib
import io
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

import responsiveness_test as responsiveness

SOURCE_DIR = os.environ["LODESTAR_SOURCE_DIR"]
BINARY_DIR = os.environ["LODESTAR_BINARY_DIR"]
PREFIX = os.environ["LODESTAR_WINEPREFIX"]
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
import http_server  # noqa: E402
import signing  # noqa: E402
import wine_game  # noqa: E402

GAME_DIR = "C:\\lodestar-click\\World of Warcraft\\"
GAME = "Wow.exe"
LAUNCHER = "World of Warcraft Launcher.exe"
MANIFEST_PATH = responsiveness.MANIFEST_PATH
SIGNATURE_PATH = MANIFEST_PATH + signing.SIGNATURE_SUFFIX
PACKAGE_PATH = "/rivuzezoraz/Lodestar-2.0.zip"

CHECKING = responsiveness.CHECKING
NETWORK_FAILED = "网络连接失败，请重试！"
NEW_VERSION = "发现新版本2.0，请点击运行更新插件"
UPDATING = "更新中，请稍后"
UPDATED = "更新完成，启动游戏中"
RETRYING = "网络不稳定，正在重试…"

# The goal is 3 s from the click. The bound leaves a loaded machine room and
# is still below the check's 15 s, so a click that waits for the check's end
# fails it; the probe waits longer, so that such a failure says how long.
GAME_STARTED_WITHIN_MS = 10000
PROBE_WAITS_MS = 30000
# The check is over 15 s after it began, which was before the click: watched
# this long after the game started, its end has been seen.
WATCH_AFTER_GAME_MS = 18000
# Every run peaks at about 33 MiB under Wine (the window, its skin and Wine
# itself), the endless bodies' runs alike; a check that reads an endless body
# whole grows by hundreds of MiB a second, and the 32-bit process soon fails.
PEAK_WORKING_SET_MIB = 100
SILENCE_S = 300


class Behaviour:
    """How the server treats the check: fixed paths sent to fault paths
    (routes), paths answered only after a silence (delays), or no server at
    all (refused); reached: the paths the check must have asked for."""

    def __init__(self, routes=None, delays=None, refused=False, reached=(MANIFEST_PATH,)):
        self.routes = routes or {}
        self.delays = delays or {}
        self.refused = refused
        self.reached = reached


BEHAVIOURS = {
    "refused": Behaviour(refused=True, reached=()),
    "silent": Behaviour(delays={MANIFEST_PATH: SILENCE_S}),
    "slow": Behaviour(delays={MANIFEST_PATH: 20}),
    "trickling": Behaviour(routes={MANIFEST_PATH: "/trickle/3000" + MANIFEST_PATH}),
    "endless_manifest": Behaviour(routes={MANIFEST_PATH: "/endless/manifest"}),
    "silent_signature": Behaviour(delays={SIGNATURE_PATH: SILENCE_S},
                                  reached=(MANIFEST_PATH, SIGNATURE_PATH)),
    "endless_signature": Behaviour(routes={SIGNATURE_PATH: "/endless/signature"},
                                   reached=(MANIFEST_PATH, SIGNATURE_PATH)),
    # The answer comes while the click waits for it.
    "update_offered": Behaviour(delays={MANIFEST_PATH: 1},
                                reached=(MANIFEST_PATH, SIGNATURE_PATH, PACKAGE_PATH)),
}


def package(media=b""):
    """Lodestar 2.0: its .toc and, when given, media.bin holding media."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("Lodestar/Lodestar.toc", "## Version: 2.0\n", zipfile.ZIP_STORED)
        if media:
            z.writestr("Lodestar/media.bin", media)
    return data.getvalue()


def listens(port):
    with socket.socket() as connection:
        try:
            connection.connect(("127.0.0.1", port))
        except ConnectionRefusedError:
            return False
    return True


def assert_nothing_listens(port):
    """Another run on the build's port (a suite of the same build tree, a demo)
    ends in its own time: waited for, two minutes at most."""
    if not wine_game.wait_for(lambda: not listens(port), 120, step=1):
        raise AssertionError(f"something listens on the manifest port {port}")


class ManifestServer:
    """The build's manifest port: a signed manifest offering Lodestar 2.0, its
    signature and the package, served as behaviour says."""

    def __init__(self, behaviour, body=None, download_link=None, mirrors=()):
        self.root = tempfile.mkdtemp(prefix="lodestar-click-")
        self.server = None
        port = wine_game.manifest_port(BINARY_DIR)
        self.package_url = f"http://127.0.0.1:{port}{PACKAGE_PATH}"
        if behaviour.refused:
            assert_nothing_listens(port)
            return
        body = body if body is not None else package()
        mirrored = "".join(f',"{mirror}"' for mirror in mirrors)[1:]
        manifest = ('{"Version":"2.0","FileName":"Lodestar-2.0.zip",'
                    f'"DownloadLink":"{download_link or self.package_url}","ChangeLog":"x",'
                    f'"SHA256":"{hashlib.sha256(body).hexdigest()}"'
                    + (f',"Mirrors":[{mirrored}]' if mirrors else "") + '}').encode()
        key = signing.load_private_key(responsiveness.DEMO_KEY)
        os.makedirs(os.path.join(self.root, os.path.dirname(MANIFEST_PATH).lstrip("/")))
        for path, content in ((MANIFEST_PATH, manifest),
                              (SIGNATURE_PATH, signing.sign(key, manifest)),
                              (PACKAGE_PATH, body),
                              ("/.routes", "".join(f"{path} {fault}\n" for path, fault
                                                   in behaviour.routes.items()).encode())):
            with open(os.path.join(self.root, path.lstrip("/")), "wb") as f:
                f.write(content)
        self.server = http_server.start(self.root, port, delays=behaviour.delays)

    def requested(self):
        """The paths asked for so far."""
        return [line.split(" ")[1] for line in http_server.requests(self.root)]

    def stop(self):
        if self.server:
            http_server.stop(self.server)
        shutil.rmtree(self.root, True)


class PackageServers:
    """Servers of the package on ports of their own, each with its own log of
    the bytes it sent; other bytes of the same length on those asked to."""

    def __init__(self, body, count, other_bytes=()):
        self.roots, self.servers = [], []
        for number in range(count):
            root = tempfile.mkdtemp(prefix="lodestar-mirror-")
            with open(os.path.join(root, "Lodestar-2.0.zip"), "wb") as f:
                f.write(os.urandom(len(body)) if number in other_bytes else body)
            self.roots.append(root)
            self.servers.append(http_server.start(root, 0))

    def url(self, number, faults="at=0"):
        port = self.servers[number].server_address[1]
        return f"http://127.0.0.1:{port}/flaky/{faults}/Lodestar-2.0.zip"

    def bytes_sent(self, number):
        """Body bytes server number sent, once every answer it began has ended."""
        path = os.path.join(self.roots[number], ".bytes.log")
        requests = len(http_server.requests(self.roots[number]))
        lines = []
        for _ in range(100):
            with contextlib.suppress(FileNotFoundError), open(path) as log:
                lines = log.read().split()[1::2]
            if len(lines) >= requests:
                break
            time.sleep(0.1)
        return sum(int(sent) for sent in lines)

    def stop(self):
        for server in self.servers:
            http_server.stop(server)
        for root in self.roots:
            shutil.rmtree(root, True)


def log_lines(text):
    """The lines of the updater's log that hold text."""
    with open(wine_game.updater_log(PREFIX), encoding="gbk", errors="replace") as log:
        return [line.rstrip() for line in log if text in line]


class GameFolder:
    """The game folder the registry names, with the stub programs and no addon
    installed."""

    def __init__(self):
        self.path = wine_game.game_folder(PREFIX, GAME_DIR)
        wine_game.prepare_game_folder(self.path, responsiveness.STUBS, None)
        assert wine_game.set_install_path([responsiveness.WINE_RUN], GAME_DIR) == 0

    def reset(self, installed_addon=None):
        wine_game.prepare_game_folder(self.path, responsiveness.STUBS, installed_addon)
        responsiveness.fresh_log()

    def starts(self, program):
        return wine_game.starts(self.path, program)

    def remove(self):
        wine_game.delete_install_path([responsiveness.WINE_RUN])
        shutil.rmtree(os.path.dirname(self.path), True)


def click_launch(started, wait_ms, settle_ms):
    """Starts the updater under the probe, clicks 开始运行 once its window
    answers, waits wait_ms at most for the program started (GAME or LAUNCHER)
    to start and settle_ms more; the probe's figures."""
    x, y = wine_game.LAUNCH_BUTTON
    return responsiveness.run_probe(
        [responsiveness.WINDOW_CLASS, responsiveness.windows_path(responsiveness.UPDATER),
         str(wait_ms), "click", str(x), str(y), GAME_DIR + started + ".started", str(settle_ms)],
        (wait_ms + settle_ms) / 1000 + 180)


class ClickToGameTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.game = GameFolder()

    @classmethod
    def tearDownClass(cls):
        cls.game.remove()

    def setUp(self):
        self.game.reset()

    def click_against(self, behaviour, started, settle_ms):
        server = ManifestServer(BEHAVIOURS[behaviour])
        self.addCleanup(server.stop)
        figures = click_launch(started, PROBE_WAITS_MS, settle_ms)
        print(f"\n{behaviour}: {figures}")
        self.assertEqual(figures["alive"], 1,
                         f"the updater ended on its own (exit code {figures['exit_code']:.0f})")
        for path in BEHAVIOURS[behaviour].reached:
            self.assertIn(path, server.requested(), "the check never got as far as the fault")
        return figures, server

    def assert_started_soon(self, figures, what):
        started = figures["click_to_game_ms"]
        self.assertGreaterEqual(started, 0, f"{what} did not start within {PROBE_WAITS_MS} ms")
        self.assertLess(started, GAME_STARTED_WITHIN_MS, f"{what} started {started:.0f} ms after "
                        "the click")

    def assert_game_starts_after_the_click(self, behaviour):
        figures, server = self.click_against(behaviour, GAME, WATCH_AFTER_GAME_MS)
        self.assert_started_soon(figures, "the game")
        self.assertGreater(figures["peak_working_set_mib"], 0)
        self.assertLess(figures["peak_working_set_mib"], PEAK_WORKING_SET_MIB)
        self.assertEqual(figures["exit_code"], 0)
        self.assertEqual(self.game.starts(GAME), 1)
        self.assertEqual(self.game.starts(LAUNCHER), 0)
        self.assertNotIn(PACKAGE_PATH, server.requested())
        # The check was announced first; it ended later with no answer, which
        # started nothing more.
        self.assertEqual(responsiveness.statuses(), [CHECKING, NETWORK_FAILED])

    def test_game_starts_when_the_server_refuses(self):
        self.assert_game_starts_after_the_click("refused")

    def test_game_starts_while_the_server_is_silent(self):
        self.assert_game_starts_after_the_click("silent")

    def test_game_starts_while_the_manifest_takes_twenty_seconds(self):
        self.assert_game_starts_after_the_click("slow")

    def test_game_starts_while_the_manifest_trickles(self):
        self.assert_game_starts_after_the_click("trickling")

    def test_game_starts_while_the_manifest_never_ends(self):
        self.assert_game_starts_after_the_click("endless_manifest")

    def test_game_starts_while_the_signature_never_comes(self):
        self.assert_game_starts_after_the_click("silent_signature")

    def test_game_starts_while_the_signature_never_ends(self):
        self.assert_game_starts_after_the_click("endless_signature")

    def test_update_offered_while_the_click_waits_starts_the_update(self):
        figures, _ = self.click_against("update_offered", LAUNCHER, 1000)
        self.assert_started_soon(figures, "the update's launcher")
        self.assertEqual(figures["exit_code"], 0)
        self.assertEqual(self.game.starts(LAUNCHER), 1)
        self.assertEqual(self.game.starts(GAME), 0)
        self.assertTrue(os.path.isfile(os.path.join(
            self.game.path, "Interface", "AddOns", "Lodestar", "Lodestar.toc")))
        self.assertEqual(responsiveness.statuses(), [CHECKING, NEW_VERSION, UPDATING, UPDATED])

    def test_update_from_mirrors_comes_from_the_one_that_serves_the_package(self):
        # Refused, silent, trickling at 2 KB/s, other bytes, the package: each
        # left within the switch's 10 s windows, and the last finishes it.
        body = package(os.urandom(4 * 1024 * 1024))
        servers = PackageServers(body, 4, other_bytes=(2,))
        self.addCleanup(servers.stop)
        addresses = ["http://127.0.0.1:1/Lodestar-2.0.zip", servers.url(0, "hold=30000"),
                     servers.url(1, "rate=2048"), servers.url(2), servers.url(3)]
        server = ManifestServer(Behaviour(), body, addresses[0], addresses[1:])
        self.addCleanup(server.stop)
        figures = click_launch(LAUNCHER, 90000, 1000)
        print(f"\nmirrors: {figures}")
        self.assertGreaterEqual(figures["click_to_game_ms"], 0, "the launcher did not start")
        self.assertEqual(figures["exit_code"], 0)
        self.assertEqual(self.game.starts(LAUNCHER), 1)
        with zipfile.ZipFile(io.BytesIO(body)) as z:
            media = z.read("Lodestar/media.bin")
        with open(os.path.join(self.game.path, "Interface", "AddOns", "Lodestar", "media.bin"),
                  "rb") as f:
            self.assertEqual(f.read(), media)
        statuses = responsiveness.statuses()
        self.assertEqual(statuses[:3], [CHECKING, NEW_VERSION, UPDATING])
        self.assertIn(RETRYING, statuses)
        self.assertNotIn(NETWORK_FAILED, statuses)
        self.assertEqual(statuses[-2:], [UPDATING, UPDATED])
        sent = [servers.bytes_sent(number) for number in range(4)]
        print(f"bytes sent by each mirror: {sent} of a {len(body)}-byte package")
        self.assertEqual(sent[0], 0)
        self.assertLessEqual(sent[2], 16 * 1024)
        self.assertLessEqual(sum(sent), len(body) * 1.1)
        for address, why in zip(addresses, ("no connection", "nothing received for 10000 ms",
                                            "less than 655360 bytes received in 10000 ms",
                                            "are not the file's", "finished by this address")):
            self.assertTrue(any(why in line for line in log_lines(" " + address + " : ")),
                            f"{address}: {why}")


def bench(runs):
    """Prints click → game started for each run against each server, and the
    figures' spread beside the 3 s goal."""
    names = ("refused", "silent", "trickling")
    figures = {name: [] for name in names}
    game = GameFolder()
    try:
        for run in range(runs):
            for name in names:
                game.reset()
                server = ManifestServer(BEHAVIOURS[name])
                try:
                    measured = click_launch(GAME, 30000, 0)
                finally:
                    server.stop()
                figures[name].append(measured["click_to_game_ms"])
                print(f"run {run + 1}, {name}: click → game started "
                      f"{measured['click_to_game_ms']:.0f} ms (window made "
                      f"{measured['window_ms']:.0f} ms after the start), peak working set "
                      f"{measured['peak_working_set_mib']:.1f} MiB", flush=True)
    finally:
        game.remove()
    for name in names:
        started = figures[name]
        met = sum(0 <= ms < 3000 for ms in started)
        print(f"{name}: click → game started median {statistics.median(started) / 1000:.2f} s, "
              f"range {min(started) / 1000:.2f}-{max(started) / 1000:.2f} s "
              f"(goal under 3 s: met in {met} of {runs} runs)")


FLOOR = os.path.join(BINARY_DIR, "tests", "bench", "update", "update_floor.exe")


@contextlib.contextmanager
def target_folder(installed_addon):
    """A folder to unpack into, holding installed_addon when given, else
    empty, with everything written so far on disk; removed afterwards."""
    folder = tempfile.mkdtemp(prefix="lodestar-target-")
    try:
        if installed_addon:
            shutil.copytree(installed_addon,
                            os.path.join(folder, os.path.basename(installed_addon)))
        os.sync()
        yield folder
    finally:
        shutil.rmtree(folder, True)


def floor_seconds(url, installed_addon):
    """update_floor.exe's own seconds for fetching url and unpacking it, in all
    and for the download alone, into a folder holding installed_addon when
    given, else into a fresh one."""
    with target_folder(installed_addon) as folder:
        result = subprocess.run(
            [responsiveness.WINE_RUN, FLOOR, url,
             responsiveness.windows_path(os.path.join(folder, "package.zip")),
             responsiveness.windows_path(folder) + "\\"],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600, check=True)
    fields = dict(part.split("=", 1) for part in result.stdout.split() if "=" in part)
    return float(fields["seconds"]), float(fields["download_seconds"])


def curl_unzip_seconds(url, installed_addon):
    """Native curl and unzip's seconds for the same package into the same kind
    of folder."""
    with target_folder(installed_addon) as folder:
        started = time.monotonic()
        archive = os.path.join(folder, "package.zip")
        subprocess.run(["curl", "-s", "-f", "-o", archive, url], check=True, timeout=600)
        subprocess.run(["unzip", "-q", "-o", archive, "-d", folder], check=True, timeout=600)
        return time.monotonic() - started


def logged_phases():
    """From the updater's log of one update: the seconds from 更新中 until the
    download was complete, and from then until the addon was installed."""
    moments = {}
    with open(wine_game.updater_log(PREFIX), encoding="gbk", errors="replace") as log:
        for line in log:
            stamp, _, rest = line.partition(" [")
            event = rest.partition("] ")[2]
            for name, start in (("updating", "status " + UPDATING), ("downloaded", "download "),
                                ("installed", "installed ")):
                if event.startswith(start):
                    moments[name] = time.mktime(time.strptime(stamp[:19], "%Y-%m-%d %H:%M:%S")) \
                        + float("0" + stamp[19:])
    return (moments["downloaded"] - moments["updating"],
            moments["installed"] - moments["downloaded"])


def spread(values):
    return f"{statistics.median(values):.2f} s ({min(values):.2f}-{max(values):.2f})"


def update_bench(runs):
    """Prints each run's click → launcher started for the 64 MiB package into a
    fresh game folder and over an installed copy, the one-file click, and the
    floor's time for each, then their medians and spread and the ratios to the
    goal. Everything written before a run reaches the disk first, so that no
    run writes out what came before it."""
    big = package(os.urandom(64 * 1024 * 1024))
    installed = tempfile.mkdtemp(prefix="lodestar-installed-")
    installed_addon = os.path.join(installed, "Lodestar")
    os.makedirs(installed_addon)
    with open(os.path.join(installed_addon, "Lodestar.toc"), "w") as toc:
        toc.write("## Version: 1.0\n")
    with open(os.path.join(installed_addon, "media.bin"), "wb") as media:
        media.write(os.urandom(64 * 1024 * 1024))
    cases = {"64 MiB fresh": (big, None), "64 MiB over installed": (big, installed_addon),
             "one file": (package(), None)}
    figures = {name: {"window": [], "download": [], "install": [], "block": [], "floor": [],
                      "floor download": [], "curl + unzip": []} for name in cases}
    game = GameFolder()
    try:
        for run in range(runs):
            for name, (body, addon) in cases.items():
                game.reset(addon)
                server = ManifestServer(Behaviour(), body)
                try:
                    os.sync()
                    measured = click_launch(LAUNCHER, 120000, 0)
                    if measured["click_to_game_ms"] < 0:
                        raise SystemExit(f"the launcher did not start for {name}")
                    if name != "one file":
                        floor, floor_download = floor_seconds(server.package_url, addon)
                        figures[name]["floor"].append(floor)
                        figures[name]["floor download"].append(floor_download)
                        figures[name]["curl + unzip"].append(
                            curl_unzip_seconds(server.package_url, addon))
                finally:
                    server.stop()
                download, install = logged_phases()
                figure = figures[name]
                figure["window"].append(measured["click_to_game_ms"] / 1000)
                figure["download"].append(download)
                figure["install"].append(install)
                figure["block"].append(measured["longest_block_ms"])
                floor_text = (f"; floor {figure['floor'][-1]:.2f} s (download "
                              f"{figure['floor download'][-1]:.2f} s); curl + unzip "
                              f"{figure['curl + unzip'][-1]:.2f} s" if figure["floor"] else "")
                print(f"run {run + 1}, {name}: click → launcher {figure['window'][-1]:.2f} s "
                      f"(download {download:.2f} s, then install {install:.2f} s; window "
                      f"blocked at most {measured['longest_block_ms']:.1f} ms){floor_text}",
                      flush=True)
            time.sleep(1)
    finally:
        game.remove()
        shutil.rmtree(installed, True)
    fixed = statistics.median(figures["one file"]["window"])
    print(f"one file: click → launcher {spread(figures['one file']['window'])}")
    for name in ("64 MiB fresh", "64 MiB over installed"):
        figure = figures[name]
        ratios = [window / (floor + fixed) for window, floor in zip(figure["window"],
                                                                    figure["floor"])]
        met = sum(ratio <= 1.3 for ratio in ratios)
        faster = sum(window < native for window, native in zip(figure["window"],
                                                                figure["curl + unzip"]))
        print(f"{name}: click → launcher {spread(figure['window'])}, of it download "
              f"{spread(figure['download'])} and install {spread(figure['install'])}; floor "
              f"{spread(figure['floor'])}, of it download {spread(figure['floor download'])}; "
              f"window / (floor + one-file click) {statistics.median(ratios):.2f} "
              f"({min(ratios):.2f}-{max(ratios):.2f}; goal at most 1.3: met in {met} of "
              f"{runs}); curl + unzip {spread(figure['curl + unzip'])}, the window faster in "
              f"{faster} of {runs}; longest block {max(figure['block']):.1f} ms")


def mirror_bench(runs):
    """Prints each run's click → launcher for the 64 MiB package from one fast
    server alone, and from a first address throttled to 16 KiB/s with the same
    fast server as its mirror, the bytes each server sent, then the medians
    beside the goal: within 1.5 x the fast server alone plus the switch's 10 s."""
    body = package(os.urandom(64 * 1024 * 1024))
    figures = {"fast alone": [], "throttled, then mirror": []}
    game = GameFolder()
    try:
        for run in range(runs):
            for name in figures:
                game.reset()
                servers = PackageServers(body, 2)
                fast = servers.url(1)
                link, mirrors = ((fast, ()) if name == "fast alone"
                                 else (servers.url(0, "rate=16384"), (fast,)))
                server = ManifestServer(Behaviour(), body, link, mirrors)
                try:
                    os.sync()
                    measured = click_launch(LAUNCHER, 180000, 0)
                    if measured["click_to_game_ms"] < 0:
                        raise SystemExit(f"the launcher did not start for {name}")
                    sent = [servers.bytes_sent(number) for number in range(2)]
                finally:
                    server.stop()
                    servers.stop()
                seconds = measured["click_to_game_ms"] / 1000
                figures[name].append(seconds)
                print(f"run {run + 1}, {name}: click → launcher {seconds:.2f} s; bytes sent: "
                      f"throttled {sent[0]}, fast {sent[1]} of {len(body)} "
                      f"({sum(sent) / len(body):.3f} x the package)", flush=True)
            time.sleep(1)
    finally:
        game.remove()
    alone = statistics.median(figures["fast alone"])
    switched = statistics.median(figures["throttled, then mirror"])
    goal = 1.5 * alone + 10
    print(f"fast alone: click → launcher {spread(figures['fast alone'])}")
    print(f"throttled, then mirror: click → launcher {spread(figures['throttled, then mirror'])}; "
          f"goal at most 1.5 x {alone:.2f} + 10 = {goal:.2f} s: "
          f"{'met' if switched <= goal else 'MISSED'}")


if __name__ == "__main__":
    if sys.argv[1:2] == ["--bench"]:
        bench(int(sys.argv[2]) if len(sys.argv) > 2 else 5)
    elif sys.argv[1:2] == ["--update-bench"]:
        update_bench(int(sys.argv[2]) if len(sys.argv) > 2 else 3)
    elif sys.argv[1:2] == ["--mirror-bench"]:
        mirror_bench(int(sys.argv[2]) if len(sys.argv) > 2 else 3)
    else:
        unittest.main(argv=[sys.argv[0], "-v", *sys.argv[1:]])
