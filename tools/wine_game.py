"""Helpers shared by tools/demo and the end-to-end test: a game folder in a Wine
prefix, the registry value that names it, and driving the updater's window
with xdotool on an X display."""
import glob
import hashlib
import os
import shutil
import subprocess
import time
import urllib.parse

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINDOW_TITLE = "魔兽远航更新器"
# Window-relative centres of the controls the road of an update uses.
LAUNCH_BUTTON = (574 + 61, 403 + 21)
CLOSE_BUTTON = (690 + 7, 89 + 7)
GAME_KEY = r"HKLM\SOFTWARE\Blizzard Entertainment\World of Warcraft"
STUB_NAMES = ("Wow.exe", "World of Warcraft Launcher.exe")


def wine_arch(option=None, arch=None):
    """What tools/wine-arch says: the build Wine runs here (i686 or x86_64), or with
    option "--loader"/"--server" the Wine loader for arch and the wineserver."""
    env = dict(os.environ, LODESTAR_TEST_ARCH=arch) if arch else None
    command = [os.path.join(SOURCE_DIR, "tools", "wine-arch")] + ([option] if option else [])
    return subprocess.run(command, env=env, capture_output=True, text=True,
                          check=True).stdout.strip()


def wine_environment(prefix, display, arch):
    """Environment for Wine in prefix on display; WINELOADER runs programs of arch,
    WINESERVER is the server, and tools/wine-run picks up the same prefix and arch."""
    env = dict(os.environ)
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", LANG="zh_CN.UTF-8", LC_ALL="zh_CN.UTF-8",
               WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d", DISPLAY=display,
               WINELOADER=wine_arch("--loader", arch), WINESERVER=wine_arch("--server"),
               LODESTAR_WINEPREFIX=prefix, LODESTAR_WINE_ARCH=arch)
    return env


def run_quietly(command, env=None, timeout=120):
    return subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=timeout).returncode


def game_folder(prefix, windows_path):
    """The Linux path of a C: folder in the prefix, e.g. C:\\Games\\World of Warcraft\\."""
    drive, rest = windows_path.split(":", 1)
    assert drive.upper() == "C", windows_path
    return os.path.join(prefix, "drive_c", *[p for p in rest.split("\\") if p])


def prepare_game_folder(folder, stubs_dir, installed_addon):
    """A fresh game folder: the stub programs and an installed copy of the addon."""
    shutil.rmtree(folder, ignore_errors=True)
    addons = os.path.join(folder, "Interface", "AddOns")
    os.makedirs(addons)
    for name in STUB_NAMES:
        shutil.copy(os.path.join(stubs_dir, name), os.path.join(folder, name))
    if installed_addon:
        shutil.copytree(installed_addon, os.path.join(addons, os.path.basename(installed_addon)))
    return addons


def starts(folder, program):
    """How often a stub program in the game folder has started."""
    try:
        with open(os.path.join(folder, program + ".started"), "rb") as f:
            return len(f.read().splitlines())
    except FileNotFoundError:
        return 0


def set_install_path(wine, windows_path, env=None):
    """Writes InstallPath where a 32-bit program reads it (Wow6432Node on a 64-bit prefix).

    wine: the command that runs a Windows program in the prefix, e.g. [tools/wine-run]."""
    return run_quietly(wine + ["reg", "add", GAME_KEY, "/v", "InstallPath", "/d", windows_path,
                               "/f", "/reg:32"], env)


def delete_install_path(wine, env=None):
    return run_quietly(wine + ["reg", "delete", GAME_KEY, "/v", "InstallPath", "/f", "/reg:32"],
                       env)


def updater_log(prefix):
    """Where the updater writes its log in the prefix: its user's temporary folder."""
    for pattern in ("users/*/Temp", "users/*/AppData/Local/Temp"):
        for folder in glob.glob(os.path.join(prefix, "drive_c", pattern)):
            return os.path.join(folder, "LodestarUpdater.log")
    return None


def logged_statuses(prefix):
    """Every status text the updater's log holds, oldest first."""
    try:
        with open(updater_log(prefix), "rb") as f:
            text = f.read().decode("gbk", errors="replace")
    except (FileNotFoundError, TypeError):
        return []
    return [line.split("] status ", 1)[1] for line in text.splitlines() if "] status " in line]


def stop_process(process):
    """Ends a process that may still run: asked first, killed after 10 s."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def wait_for(condition, timeout, step=0.2):
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result or time.monotonic() >= deadline:
            return result
        time.sleep(step)


def wait_for_wininet_threads_to_end(pid, timeout):
    """WinINet keeps the server's connection open for a minute, in a thread of
    its own. QEMU 7.2 ends an emulated Wine process that exits while that
    thread sleeps with SIGSEGV (the same exit is clean natively), so an
    emulated road closes the window once the thread is gone: only the window's
    thread and Wine's own are left."""
    def threads():
        try:
            return len(os.listdir(f"/proc/{pid}/task"))
        except FileNotFoundError:
            return 0
    wait_for(lambda: threads() <= 2, timeout)


def xdotool(display, *args):
    result = subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display),
                            capture_output=True, text=True)
    return result.stdout.split() if result.returncode == 0 else []


def windows_named(display, title=WINDOW_TITLE):
    return set(xdotool(display, "search", "--onlyvisible", "--name", f"^{title}$"))


def find_new_window(display, known, timeout):
    """The id of a visible window with the updater's title that is not in known."""
    found = wait_for(lambda: sorted(windows_named(display) - known), timeout)
    return found[0] if found else None


def window_geometry(display, window):
    """(x, y, width, height) of a window on the screen."""
    values = dict(line.split("=", 1) for line in
                  xdotool(display, "getwindowgeometry", "--shell", window) if "=" in line)
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def click(display, window, point):
    xdotool(display, "mousemove", "--window", window, str(point[0]), str(point[1]),
            "click", "1")


def screenshot(display, window, path):
    x, y, width, height = window_geometry(display, window)
    return run_quietly(["import", "-display", display, "-window", "root", "-crop",
                        f"{width}x{height}+{x}+{y}", "+repage", path]) == 0


def snapshot(folder):
    """Relative path -> SHA-256 of every file below a folder."""
    files = {}
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return files


def changes(before, after):
    """Lines that say which files were added, changed and removed."""
    lines = []
    for path in sorted(before.keys() | after.keys()):
        if path not in before:
            lines.append(f"added    {path}")
        elif path not in after:
            lines.append(f"removed  {path}")
        elif before[path] != after[path]:
            lines.append(f"changed  {path}")
    return lines


def start_listening(command, port_file, timeout=120, **popen):
    """Starts a server command that writes the port it listens on to port_file,
    again and again while its port is taken (another test run or a demo on the
    same port ends in its own time), for timeout seconds at most. The running
    server's Popen, or None when it never listened."""
    deadline = time.monotonic() + timeout
    while True:
        if os.path.exists(port_file):
            os.remove(port_file)
        server = subprocess.Popen(command, stdin=subprocess.DEVNULL, **popen)
        wait_for(lambda: os.path.exists(port_file) or server.poll() is not None, 20)
        if os.path.exists(port_file):
            return server
        stop_process(server)
        if time.monotonic() >= deadline:
            return None
        time.sleep(2)


def manifest_port(binary_dir):
    """The port of the manifest address a build tree compiled in (127.0.0.1 only)."""
    with open(os.path.join(binary_dir, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith("LODESTAR_MANIFEST_URL:"):
                url = urllib.parse.urlsplit(line.split("=", 1)[1].strip())
                assert url.hostname == "127.0.0.1", f"manifest address {url.geturl()} is not local"
                return url.port or 80
    raise AssertionError("LODESTAR_MANIFEST_URL is not in the CMake cache")
