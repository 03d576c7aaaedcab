#!/usr/bin/python3
"""Start-up benchmark: how long the updater takes to put its window on screen
and to finish its first refresh, beside a minimal Win32 program that only opens
a window of the same size, under the same Wine in the same run.

usage: /usr/bin/python3 tests/bench/startup/run_startup_bench.py BUILD_DIR [--runs N]
           [--dpi DPI]

With --dpi the prefix's display runs at that scale (LogPixels; 96 is 100 %,
144 is 150 %), so that start-up at a scale can be set beside start-up at 96.

Works in BUILD_DIR/bench-startup: a Wine prefix of its own (started with
tools/wine-env, which gives it its own Xvfb display) holding a game folder with
the stub Wow.exe and launcher and the older demo Lodestar, and the registry's
InstallPath naming it. Serves the demo release on 127.0.0.1 at the build settings' port, so
the updater's refresh fetches a real manifest and finds a newer version.

BUILD_DIR/tests/bench/startup/startup_probe.exe starts each program and reports
the milliseconds from CreateProcess until its window is visible and until the
window's thread answers a message (its message loop runs). Each program also
reports when it reached the phases of its start-up: the updater all of them
(process started, skin written, archive opened, layout built, images decoded,
first frame, refresh done), and the probe waits for its refresh to be done
before it closes the window; the minimal window when it reached WinMain and
when it had painted its first frame. A window is on screen once its first
frame is drawn, or when it became visible if that was later: Windows counts a
window visible as soon as its showing starts, before the minimal window is
mapped and painted and before the updater's layered window shows anything
(Wine does not even map it until its first frame is handed over).

After one warm-up run of each, the two programs take turns N times (default
7). Prints medians, ranges and the ratios beside the goals (window on screen
at most 1.2 times the minimal window's, message loop running at most 1.3
times), then the updater's phases: when each was reached and how long it took
after the one before (medians over the runs). Everything it started (server,
wineserver, display) is stopped when it ends, also on failure.
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import urllib.parse

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
TOOLS = os.path.join(SOURCE, "tools")
sys.path.insert(0, TOOLS)
import wine_game  # noqa: E402

GAME_DIR = "C:\\Games\\World of Warcraft\\"
MANIFEST_PATH = "/rivuzezoraz/version.txt"
UPDATER_CLASS = "UIMainFrame"
REFERENCE_CLASS = "LodestarStartupReference"
SERVER_WAIT_S = 120
PROBE_TIMEOUT_S = 300
PHASES_FILE = "startup-phases.txt"
PROBE_FIGURES = ("window_ms", "loop_ms", "exit_code")
GOALS = {"window": 1.2, "loop": 1.3}


class BenchError(Exception):
    pass


def stop_on_signal(signum, _frame):
    raise KeyboardInterrupt(f"signal {signum}")


def manifest_port(build):
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
            for line in cache:
                if line.startswith("LODESTAR_MANIFEST_URL:"):
                    url = urllib.parse.urlsplit(line.split("=", 1)[1].strip())
                    if url.hostname != "127.0.0.1" or url.path != MANIFEST_PATH:
                        raise BenchError(f"the build's manifest address {url.geturl()} is not "
                                         f"http://127.0.0.1:PORT{MANIFEST_PATH}")
                    return url.port or 80
    except FileNotFoundError:
        pass
    raise BenchError(f"{build} is not a configured build tree (no LODESTAR_MANIFEST_URL)")


def release_folder(port, work):
    """The committed demo release, or one published for another port."""
    if port == 18080:
        return os.path.join(SOURCE, "demo", "release")
    out = os.path.join(work, "release")
    subprocess.run([os.path.join(TOOLS, "publish"), os.path.join(SOURCE, "demo", "Lodestar"),
                    "--version", "1.2.0",
                    "--changelog", os.path.join(SOURCE, "demo", "changelog.txt"),
                    "--base-url", f"http://127.0.0.1:{port}/rivuzezoraz/", "--out", out,
                    "--key", os.path.join(SOURCE, "demo", "DEMO-ONLY-manifest-signing-key.pem")],
                   check=True, stdout=subprocess.DEVNULL)
    return out


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class Bench:
    def __init__(self, build):
        self.build = build
        self.work = os.path.join(build, "bench-startup")
        self.prefix = os.path.join(self.work, "wineprefix")
        self.env = dict(os.environ, LODESTAR_WINEPREFIX=self.prefix)
        self.wine_run = [os.path.join(TOOLS, "wine-run")]
        self.server = None
        self.requests = os.path.join(self.work, "requests.log")
        bench_dir = os.path.join(build, "tests", "bench", "startup")
        self.probe = os.path.join(bench_dir, "startup_probe.exe")
        self.programs = {
            "updater": (UPDATER_CLASS, os.path.join(build, "shell", "LodestarUpdater.exe")),
            "reference": (REFERENCE_CLASS, os.path.join(bench_dir, "startup_reference.exe")),
        }
        self.stubs = os.path.join(build, "tools", "stubs")
        self.phases_file = os.path.join(self.work, PHASES_FILE)

    def check_built(self):
        needed = [self.probe] + [path for _, path in self.programs.values()] + \
            [os.path.join(self.stubs, name) for name in wine_game.STUB_NAMES]
        missing = [path for path in needed if not os.path.isfile(path)]
        if missing:
            raise BenchError("build these first (cmake --build BUILD_DIR --target LodestarUpdater "
                             "stub_wow stub_launcher startup_probe startup_reference): " +
                             ", ".join(missing))

    def start_wine(self):
        os.makedirs(self.work, exist_ok=True)
        subprocess.run([os.path.join(TOOLS, "wine-env"), "start", self.prefix], env=self.env,
                       check=True)

    def stop_wine(self):
        subprocess.run([os.path.join(TOOLS, "wine-env"), "stop", self.prefix], env=self.env)

    def prepare_game(self):
        folder = wine_game.game_folder(self.prefix, GAME_DIR)
        wine_game.prepare_game_folder(folder, self.stubs,
                                      os.path.join(SOURCE, "demo", "installed", "Lodestar"))
        if wine_game.set_install_path(self.wine_run, GAME_DIR, self.env) != 0:
            raise BenchError("could not write InstallPath into the prefix's registry")

    def set_dpi(self, dpi):
        if wine_game.run_quietly(self.wine_run + ["reg", "add", r"HKCU\Control Panel\Desktop",
                                                  "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                                                  str(dpi), "/f"], self.env) != 0:
            raise BenchError("could not write LogPixels into the prefix's registry")

    def start_server(self, port):
        root = release_folder(port, self.work)
        port_file = os.path.join(self.work, "server.port")
        log_path = os.path.join(self.work, "server.log")
        for stale in (port_file, self.requests):
            if os.path.exists(stale):
                os.remove(stale)
        # A test run of the same build tree may hold the port: waited for.
        with open(log_path, "w") as log:
            self.server = wine_game.start_listening(
                ["/usr/bin/python3", os.path.join(TOOLS, "demo-server"), "--root", root,
                 "--port", str(port), "--port-file", port_file, "--request-log", self.requests,
                 "--quiet"], port_file, SERVER_WAIT_S, stdout=log, stderr=log)
        if self.server is None:
            with open(log_path, errors="replace") as log:
                raise BenchError(f"no demo server on 127.0.0.1:{port} (is tools/demo or the "
                                 f"end-to-end test running?): {log.read().strip()}")

    def stop_server(self):
        wine_game.stop_process(self.server)

    def manifest_fetches(self):
        try:
            with open(self.requests) as log:
                return log.read().splitlines().count(f"GET {MANIFEST_PATH}")
        except FileNotFoundError:
            return 0

    def probe_once(self, name):
        window_class, program = self.programs[name]
        fetches_before = self.manifest_fetches()
        command = self.wine_run + [self.probe, window_class, windows_path(program),
                                   windows_path(self.phases_file)]
        result = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=PROBE_TIMEOUT_S)
        fields = dict(part.split("=", 1) for part in result.stdout.split() if "=" in part)
        if result.returncode != 0 or "loop_ms" not in fields:
            raise BenchError(f"probe of the {name} failed ({result.returncode}): "
                             f"{result.stdout.strip()} {result.stderr.strip()}")
        if fields["exit_code"] != "0":
            raise BenchError(f"the {name} ended with exit code {fields['exit_code']}")
        # Without a fetch the updater did not find the game, and its refresh
        # would be a shorter one than the road a player takes.
        if name == "updater" and self.manifest_fetches() != fetches_before + 1:
            raise BenchError("the updater did not fetch the manifest exactly once during its run")
        phases = [(key[:-len("_ms")], float(value)) for key, value in
                  ((part.split("=", 1)) for part in result.stdout.split() if "=" in part)
                  if key.endswith("_ms") and key not in PROBE_FIGURES]
        check_phases(name, phases)
        visible = float(fields["window_ms"])
        figures = {"visible": visible, "window": max(visible, dict(phases)["first_frame"]),
                   "loop": float(fields["loop_ms"])}
        return figures, phases

    def run(self, runs):
        for name in self.programs:
            self.probe_once(name)
        figures = {name: {"visible": [], "window": [], "loop": []} for name in self.programs}
        phase_runs = {name: [] for name in self.programs}
        for _ in range(runs):
            for name in self.programs:
                run_figures, phases = self.probe_once(name)
                for key, value in run_figures.items():
                    figures[name][key].append(value)
                phase_runs[name].append(phases)
        return figures, phase_runs


PHASES = {
    "updater": ("process_started", "skin_written", "archive_opened", "layout_built",
                "images_decoded", "first_frame", "refresh_done"),
    "reference": ("process_started", "first_frame"),
}


def check_phases(name, phases):
    """Every phase of the program once, each no earlier than the one before."""
    names = [phase for phase, _ in phases]
    if names != list(PHASES[name]):
        raise BenchError(f"the {name}'s start-up phases are {names}, not {list(PHASES[name])}")
    times = [at for _, at in phases]
    if times != sorted(times) or times[0] < 0:
        raise BenchError(f"the {name}'s start-up phases are out of order: {phases}")


def spread(values):
    return f"{statistics.median(values):8.1f} ({min(values):.1f}-{max(values):.1f})"


def print_table(figures, runs):
    print(f"Start-up under Wine, {runs} run(s) each after one warm-up; "
          "median (min-max) in ms from CreateProcess")
    print(f"{'program':<22} {'window on screen':>28} {'message loop running':>28}")
    labels = {"updater": "LodestarUpdater.exe", "reference": "minimal Win32 window"}
    for name, program in figures.items():
        print(f"{labels[name]:<22} {spread(program['window']):>28} {spread(program['loop']):>28}")

    def ratio(key):
        return (statistics.median(figures["updater"][key]) /
                statistics.median(figures["reference"][key]))

    print(f"{'ratio of medians':<22} {ratio('window'):>28.2f} {ratio('loop'):>28.2f}")
    goals = [f"at most {goal:.1f}: {'met' if ratio(key) <= goal else 'MISSED'}"
             for key, goal in GOALS.items()]
    print(f"{'goal':<22} {goals[0]:>28} {goals[1]:>28}")
    print(f"Visible to Windows (as its showing starts): the updater's median "
          f"{statistics.median(figures['updater']['visible']):.1f} ms, the minimal window's "
          f"{statistics.median(figures['reference']['visible']):.1f} ms, ratio "
          f"{ratio('visible'):.2f}")


def print_phases(phase_runs):
    titles = {"updater": "The updater's start-up phases", "reference": "The minimal window's"}
    for name, runs in phase_runs.items():
        print()
        print(f"{titles[name]}, median (min-max) in ms from CreateProcess, and the median")
        print("time each took after the one before")
        print(f"{'phase':<22} {'reached at':>28} {'took':>10}")
        for index, phase in enumerate(PHASES[name]):
            reached = [phases[index][1] for phases in runs]
            took = [phases[index][1] - (phases[index - 1][1] if index else 0.0)
                    for phases in runs]
            print(f"{phase.replace('_', ' '):<22} {spread(reached):>28} "
                  f"{statistics.median(took):>10.1f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build_dir")
    parser.add_argument("--runs", type=int, default=7, help="measured runs of each program")
    parser.add_argument("--dpi", type=int, default=96, help="the display's DPI (96 is 100 %%)")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    signal.signal(signal.SIGTERM, stop_on_signal)
    signal.signal(signal.SIGHUP, stop_on_signal)
    bench = Bench(os.path.abspath(args.build_dir))
    try:
        bench.check_built()
        port = manifest_port(bench.build)
        try:
            bench.start_wine()
            bench.prepare_game()
            bench.set_dpi(args.dpi)
            bench.start_server(port)
            figures, phase_runs = bench.run(args.runs)
        finally:
            bench.stop_server()
            bench.stop_wine()
    except (BenchError, subprocess.CalledProcessError, subprocess.TimeoutExpired) as error:
        print(f"run_startup_bench: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt as interruption:
        print(f"run_startup_bench: stopped ({interruption or 'interrupted'})", file=sys.stderr)
        return 130
    print(f"Display at {args.dpi} DPI ({args.dpi * 100 // 96} %)")
    print_table(figures, args.runs)
    print_phases(phase_runs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
