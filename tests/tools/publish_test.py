#!/usr/bin/python3
"""tools/publish: the package and manifest an addon author publishes."""
import hashlib
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import zipfile

SOURCE_DIR = os.environ.get("LODESTAR_SOURCE_DIR", os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..")))
PUBLISH = os.path.join(SOURCE_DIR, "tools", "publish")
KEYGEN = os.path.join(SOURCE_DIR, "tools", "keygen")
DEMO_KEY = os.path.join(SOURCE_DIR, "demo", "DEMO-ONLY-manifest-signing-key.pem")
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
import signing  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import ec  # noqa: E402
BASE_URL = "http://127.0.0.1:18080/rivuzezoraz/"
# "乗" ends in the byte 0x5C (a backslash) in code page 936.
CHANGE_LOG = ('<p>远航助手 2.0.1：</p><p><x 24>修复"队伍"提示 \\ 路径 C:\\乗\t结束。</p>\n'
              '<p><a http://127.0.0.1:18080/special/vadurizor/>插件主页</a></p>')


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def json_string_bytes(raw):
    """Reads a JSON document byte by byte, as the updater's reader does: the
    bytes of its strings come out exactly as they stand, escapes decoded."""
    return json.loads(raw.decode("latin-1"))


def run_publish(*args):
    return subprocess.run([PUBLISH, *args], capture_output=True, text=True)


class PublishFixture(unittest.TestCase):
    """An addon folder, a change log and an output folder of their own."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="publish-test-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.lodestar = os.path.join(self.dir, "src", "Lodestar")
        self.files = {
            "Lodestar.toc": "## Title: Lodestar\n## Version: 2.0.1\n",
            "Lodestar.lua": "print('hi')\n" * 50,
            "Locales/zhCN.lua": "L = '远航'\n",
            "Media/Icons/star.tga": bytes(range(256)) * 4,
        }
        # Written in reverse so the file system's order differs from the sorted one.
        for name in sorted(self.files, reverse=True):
            write(os.path.join(self.lodestar, name), self.files[name])
        self.helper = os.path.join(self.dir, "src", "LodestarHelper")
        write(os.path.join(self.helper, "LodestarHelper.toc"), "## Version: 0.3\n")
        self.change_log = os.path.join(self.dir, "changelog.txt")
        write(self.change_log, CHANGE_LOG)
        self.out = os.path.join(self.dir, "out")

    def publish(self, *folders, version="2.0.1", change_log=None, out=None, base_url=BASE_URL,
                key=None, mirrors=(), previous=(), updaters=()):
        result = run_publish(*(folders or [self.lodestar]), "--version", version,
                             "--changelog", change_log or self.change_log,
                             "--base-url", base_url, "--out", out or self.out,
                             *(["--key", key] if key else []),
                             *[arg for mirror in mirrors for arg in ("--mirror", mirror)],
                             *(arg for package in previous for arg in ("--previous", package)),
                             *[argument for path in updaters for argument in ("--updater", path)])
        return result

    def assert_each_refused(self, cases):
        """cases: (label, publish's options, a part of the refusal); each ends
        with exit code 2, and nothing written."""
        for label, options, message in cases:
            with self.subTest(label):
                result = self.publish(**options)
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(self.out))

    def published(self, *folders, **kwargs):
        result = self.publish(*folders, **kwargs)
        self.assertEqual(result.returncode, 0, result.stderr)
        out = kwargs.get("out") or self.out
        manifest_raw = read(os.path.join(out, "version.txt"))
        return manifest_raw, json_string_bytes(manifest_raw)


class PublishTest(PublishFixture):
    def test_package_holds_one_folder_per_addon_deflated_in_sorted_order(self):
        _, manifest = self.published(self.lodestar, self.helper)
        package = os.path.join(self.out, manifest["FileName"])
        with zipfile.ZipFile(package) as archive:
            infos = archive.infolist()
            names = [info.filename for info in infos]
            expected = sorted([f"Lodestar/{n}" for n in self.files] +
                              ["LodestarHelper/LodestarHelper.toc"])
            self.assertEqual(names, expected)
            for info in infos:
                with self.subTest(entry=info.filename):
                    self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED)
                    self.assertFalse(info.is_dir())
                    # Neither the DOS nor the Unix folder bit: the updater skips folder entries.
                    self.assertEqual(info.external_attr & 0x10, 0)
                    self.assertEqual(info.external_attr & 0x40000000, 0)
                    self.assertEqual(info.date_time, (1980, 1, 1, 0, 0, 0))
            for name, data in self.files.items():
                expected_bytes = data if isinstance(data, bytes) else data.encode("utf-8")
                self.assertEqual(archive.read(f"Lodestar/{name}"), expected_bytes)
            self.assertIsNone(archive.testzip())

    def test_same_input_gives_the_same_bytes(self):
        self.published(out=os.path.join(self.dir, "first"))
        for parent, _, names in os.walk(self.lodestar):
            for name in names:
                os.utime(os.path.join(parent, name), (1_700_000_000, 1_700_000_000))
        self.published(out=os.path.join(self.dir, "second"))
        for name in ("version.txt", "Lodestar-2.0.1.zip"):
            self.assertEqual(read(os.path.join(self.dir, "first", name)),
                             read(os.path.join(self.dir, "second", name)), name)

    def test_manifest_carries_code_page_936_bytes_and_the_package_hash(self):
        raw, manifest = self.published()
        for text in ("远航助手", "插件主页"):
            self.assertIn(text.encode("gbk"), raw)
        # The trail byte that equals a backslash is escaped like any backslash.
        self.assertIn(b"C:\\\\\x81\\\\\\t", raw)
        self.assertNotIn(b"\\u", raw)
        self.assertEqual(manifest["ChangeLog"].encode("latin-1"), CHANGE_LOG.encode("gbk"))
        self.assertEqual(manifest["Version"], "2.0.1")
        self.assertEqual(manifest["FileName"], "Lodestar-2.0.1.zip")
        self.assertEqual(manifest["DownloadLink"], BASE_URL + "Lodestar-2.0.1.zip")
        package = read(os.path.join(self.out, manifest["FileName"]))
        self.assertEqual(manifest["SHA256"], hashlib.sha256(package).hexdigest())
        # The updater holds the server to this length.
        self.assertEqual(manifest["Size"], str(len(package)))
        self.assertEqual(list(manifest), ["Version", "FileName", "DownloadLink", "ChangeLog",
                                          "SHA256", "Size"])

    def test_change_log_byte_order_mark_and_final_line_end_are_dropped(self):
        write(self.change_log, "\ufeff<p>新版本</p>\r\n")
        _, manifest = self.published()
        self.assertEqual(manifest["ChangeLog"].encode("latin-1"), "<p>新版本</p>".encode("gbk"))

    def test_base_url_without_final_slash_gets_one(self):
        _, manifest = self.published(base_url="http://127.0.0.1:18080/rivuzezoraz")
        self.assertEqual(manifest["DownloadLink"], BASE_URL + "Lodestar-2.0.1.zip")

    def test_unusable_input_is_refused_and_nothing_is_written(self):
        missing = os.path.join(self.dir, "src", "Missing")
        no_toc = os.path.join(self.dir, "src", "NoToc")
        write(os.path.join(no_toc, "NoToc.lua"), "x = 1\n")
        emoji_log = os.path.join(self.dir, "emoji.txt")
        write(emoji_log, "<p>好 😀</p>")
        bullet_log = os.path.join(self.dir, "bullet.txt")
        write(bullet_log, "第一行\n• 第二行")
        latin1_log = os.path.join(self.dir, "latin1.txt")
        write(latin1_log, "caf\xe9".encode("latin-1"))
        wide_name = os.path.join(self.dir, "src", "Wide", "Lodestar")
        write(os.path.join(wide_name, "Lodestar.toc"), "## Version: 2.0.1\n")
        write(os.path.join(wide_name, "图标.tga"), b"x")
        twin = os.path.join(self.dir, "src", "Twin", "Lodestar")
        write(os.path.join(twin, "Lodestar.toc"), "## Version: 2.0.1\n")
        huge_log = os.path.join(self.dir, "huge.txt")
        write(huge_log, "<p>" + "更新" * (512 * 1024) + "</p>")
        p384_key = os.path.join(self.dir, "p384.pem")
        write(p384_key, signing.private_key_pem(ec.generate_private_key(ec.SECP384R1())))
        cases = [
            ("empty version", dict(version=""), "version is empty"),
            ("blank version", dict(version="  "), "version is empty"),
            ("slash in version", dict(version="2.0/1"), "file name"),
            ("colon in version", dict(version="2:1"), "file name"),
            ("trailing dot", dict(version="2.0."), "file name"),
            ("version not in toc", dict(version="2.0.2"), "## Version: 2.0.2"),
            ("emoji in change log", dict(change_log=emoji_log), "line 1"),
            ("bullet in change log", dict(change_log=bullet_log), "line 2"),
            ("change log not UTF-8", dict(change_log=latin1_log), "not UTF-8"),
            ("manifest over 1 MiB", dict(change_log=huge_log), "more than the 1048576"),
            ("missing change log", dict(change_log=missing), "cannot read"),
            ("ftp base", dict(base_url="ftp://127.0.0.1/x/"), "http://"),
            ("missing folder", dict(folders=[missing]), "does not exist"),
            ("folder without toc", dict(folders=[self.lodestar, no_toc]), "NoToc.toc"),
            ("non-ASCII file name", dict(folders=[wide_name]), "not plain ASCII"),
            ("same name twice", dict(folders=[self.lodestar, twin]), "share a name"),
            ("missing key", dict(key=missing), "cannot read the key"),
            ("key not PEM", dict(key=self.change_log), "no unencrypted PEM private key"),
            ("key of another curve", dict(key=p384_key), "not a P-256"),
        ]
        for label, options, message in cases:
            with self.subTest(label):
                folders = options.pop("folders", [self.lodestar])
                result = self.publish(*folders, **options)
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertIn("refused", result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(self.out))

    def test_lodestar_toc_must_name_the_release_version(self):
        write(os.path.join(self.lodestar, "Lodestar.toc"), "## Title: Lodestar\n")
        result = self.publish()
        self.assertEqual(result.returncode, 2)
        self.assertIn("no version line", result.stderr)
        # Only the addon whose .toc the updater reads has to match.
        write(os.path.join(self.lodestar, "Lodestar.toc"), "## Version: 2.0.1\r\n")
        _, manifest = self.published(self.lodestar, self.helper)
        self.assertEqual(manifest["Version"], "2.0.1")


def zstd_decoded(member, base=None):
    """What zstd's own decoder makes of a delta's member."""
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "member")
        write(source, member)
        command = ["zstd", "-d", "-q", "-c", source]
        if base is not None:
            write(os.path.join(work, "base"), base)
            command.append("--patch-from=" + os.path.join(work, "base"))
        return subprocess.run(command, capture_output=True, check=True).stdout


def applied(delta_path, installed):
    """The files a delta builds from installed ({name: bytes}), checked against
    its index as the updater checks them; (files, {name: how}, {name: member size})."""
    with zipfile.ZipFile(delta_path) as delta:
        lines = zstd_decoded(delta.read("index.zst")).split(b"\n")
        assert lines[0] == b"Lodestar delta 1" and lines[-1] == b"", lines
        built, kinds, sizes = {}, {}, {}
        for line in lines[1:-1]:
            how, size, sha256, base_sha256, member, name = line.decode().split(" ", 5)
            base = installed.get(name)
            if how == "same":
                data = base
            elif how == "patch":
                assert hashlib.sha256(base).hexdigest() == base_sha256, name
                data = zstd_decoded(delta.read(member), base)
            else:
                data = zstd_decoded(delta.read(member))
            assert len(data) == int(size) and hashlib.sha256(data).hexdigest() == sha256, name
            built[name], kinds[name] = data, how
            sizes[name] = 0 if how == "same" else delta.getinfo(member).file_size
        return built, kinds, sizes


class DeltaTest(PublishFixture):
    """--previous: a delta from each earlier release beside the package."""

    def release_one(self):
        """Publishes 2.0.1 into its own folder and changes the addon into
        2.1.0: a small edit, an unchanged file, an added and a removed one, a
        file rewritten whole; the path of 2.0.1's package."""
        first = os.path.join(self.dir, "first")
        self.files["Lodestar.lua"] = "".join(f"print('line {i}')\n" for i in range(2000))
        self.files["Media/noise.bin"] = os.urandom(4096)
        for name, data in self.files.items():
            write(os.path.join(self.lodestar, name), data)
        _, manifest = self.published(out=first)
        write(os.path.join(self.lodestar, "Lodestar.toc"), "## Title: Lodestar\n## Version: 2.1.0\n")
        write(os.path.join(self.lodestar, "Lodestar.lua"),
              self.files["Lodestar.lua"].replace("line 1000'", "line one thousand'"))
        write(os.path.join(self.lodestar, "Media/noise.bin"), os.urandom(4096))
        write(os.path.join(self.lodestar, "Locales/enUS.lua"), "L = 'Lodestar'\n")
        os.remove(os.path.join(self.lodestar, "Media/Icons/star.tga"))
        return os.path.join(first, manifest["FileName"])

    def test_delta_builds_the_new_package_from_the_previous_one_and_is_listed(self):
        previous = self.release_one()
        _, manifest = self.published(version="2.1.0", previous=[previous])
        name = "Lodestar_2.0.1_2.1.0.delta"
        path = os.path.join(self.out, name)
        body = read(path)
        self.assertEqual(manifest["Deltas"], [{"From": "2.0.1", "DownloadLink": BASE_URL + name,
                                               "SHA256": hashlib.sha256(body).hexdigest(),
                                               "Size": str(len(body))}])
        with zipfile.ZipFile(path) as delta:
            self.assertTrue(all(info.compress_type == zipfile.ZIP_STORED
                                for info in delta.infolist()))
            self.assertEqual(delta.infolist()[0].filename, "index.zst")
        with zipfile.ZipFile(os.path.join(self.out, manifest["FileName"])) as package:
            new = {info.filename: package.read(info) for info in package.infolist()}
        with zipfile.ZipFile(previous) as package:
            old = {info.filename: package.read(info) for info in package.infolist()}
        built, kinds, sizes = applied(path, old)
        self.assertEqual(built, new)
        self.assertEqual(kinds, {"Lodestar/Lodestar.toc": "patch", "Lodestar/Lodestar.lua": "patch",
                                 "Lodestar/Locales/zhCN.lua": "same",
                                 "Lodestar/Locales/enUS.lua": "whole",
                                 "Lodestar/Media/noise.bin": "whole"})
        # A small edit costs bytes, not the file (some 5 KiB deflated).
        self.assertLess(sizes["Lodestar/Lodestar.lua"], 100)

    def test_same_inputs_give_the_same_delta(self):
        previous = self.release_one()
        for out in ("a", "b"):
            self.published(version="2.1.0", previous=[previous], out=os.path.join(self.dir, out))
        name = "Lodestar_2.0.1_2.1.0.delta"
        self.assertEqual(read(os.path.join(self.dir, "a", name)),
                         read(os.path.join(self.dir, "b", name)))
        self.assertEqual(read(os.path.join(self.dir, "a", "version.txt")),
                         read(os.path.join(self.dir, "b", "version.txt")))

    def test_a_delta_no_smaller_than_the_package_is_left_out(self):
        # One short file that changes whole: the index and the archive's own
        # records outweigh the package.
        tiny = os.path.join(self.dir, "tiny", "Lodestar")
        write(os.path.join(tiny, "Lodestar.toc"), "## Version: 1\n")
        _, manifest = self.published(tiny, version="1", out=os.path.join(self.dir, "one"))
        write(os.path.join(tiny, "Lodestar.toc"), "## Version: 2\n")
        result = self.publish(tiny, version="2",
                              previous=[os.path.join(self.dir, "one", manifest["FileName"])])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("no delta from 1", result.stdout)
        self.assertEqual(sorted(os.listdir(self.out)), ["Lodestar-2.zip", "version.txt"])
        self.assertNotIn("Deltas", json_string_bytes(read(os.path.join(self.out, "version.txt"))))

    def test_unusable_previous_packages_are_refused_and_nothing_is_written(self):
        previous = self.release_one()
        no_version = os.path.join(self.dir, "no_version.zip")
        with zipfile.ZipFile(no_version, "w") as package:
            package.writestr("Lodestar/Lodestar.toc", "## Title: Lodestar\n")
        not_a_zip = os.path.join(self.dir, "not_a_zip.zip")
        write(not_a_zip, b"<html>not found</html>")
        cases = [
            ("no version", [no_version], "no Lodestar/Lodestar.toc with a version line"),
            ("not a package", [not_a_zip], "cannot read the previous package"),
            ("missing", [os.path.join(self.dir, "missing.zip")], "cannot read the previous"),
            ("the same release", [previous], "is this release"),
            ("twice", [previous, previous], "the same version"),
        ]
        for label, packages, message in cases:
            with self.subTest(label):
                version = "2.0.1" if label == "the same release" else "2.1.0"
                if version == "2.0.1":
                    write(os.path.join(self.lodestar, "Lodestar.toc"), "## Version: 2.0.1\n")
                else:
                    write(os.path.join(self.lodestar, "Lodestar.toc"), "## Version: 2.1.0\n")
                result = self.publish(version=version, previous=packages)
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(self.out))


class SigningTest(PublishFixture):
    def keygen(self, path):
        result = subprocess.run([KEYGEN, path], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        setting = result.stdout.split("-DLODESTAR_MANIFEST_PUBLIC_KEY=")[1].strip()
        return signing.public_key_from_setting(setting)

    def test_key_signs_the_exact_manifest_bytes(self):
        key_path = os.path.join(self.dir, "keys", "publisher.pem")
        os.makedirs(os.path.dirname(key_path))
        public_key = self.keygen(key_path)
        self.assertEqual(stat.S_IMODE(os.stat(key_path).st_mode), 0o600)
        result = self.publish(key=key_path)
        self.assertEqual(result.returncode, 0, result.stderr)
        manifest = read(os.path.join(self.out, "version.txt"))
        signature = read(os.path.join(self.out, "version.txt.sig"))
        self.assertEqual(len(signature), 64)
        self.assertTrue(signing.verify(public_key, manifest, signature))
        self.assertFalse(signing.verify(public_key, manifest + b"\n", signature))
        other = self.keygen(os.path.join(self.dir, "keys", "other.pem"))
        self.assertFalse(signing.verify(other, manifest, signature))

    def test_keygen_never_overwrites_a_key(self):
        key_path = os.path.join(self.dir, "publisher.pem")
        self.keygen(key_path)
        before = read(key_path)
        result = subprocess.run([KEYGEN, key_path], capture_output=True, text=True)
        self.assertEqual(result.returncode, 2)
        self.assertIn("File exists", result.stderr)
        self.assertEqual(read(key_path), before)

    def test_unsigned_release_removes_a_signature_left_from_before(self):
        self.published()
        write(os.path.join(self.out, "version.txt.sig"), b"\0" * 64)
        self.published()
        self.assertFalse(os.path.exists(os.path.join(self.out, "version.txt.sig")))


class MirrorTest(PublishFixture):
    MIRRORS = ("http://mirror-a.example.cn/lodestar", "https://mirror-b.example.cn/r/")

    def test_mirrors_follow_the_download_link_in_order_under_the_signature(self):
        raw, manifest = self.published(key=DEMO_KEY, mirrors=self.MIRRORS)
        self.assertEqual(manifest["Mirrors"], ["http://mirror-a.example.cn/lodestar/Lodestar-2.0.1.zip",
                                               "https://mirror-b.example.cn/r/Lodestar-2.0.1.zip"])
        self.assertEqual(list(manifest), ["Version", "FileName", "DownloadLink", "ChangeLog",
                                          "SHA256", "Size", "Mirrors"])
        signature = read(os.path.join(self.out, "version.txt.sig"))
        public_key = signing.load_private_key(DEMO_KEY).public_key()
        self.assertTrue(signing.verify(public_key, raw, signature))

    def test_without_mirrors_the_manifest_has_no_member_for_them(self):
        _, manifest = self.published(key=DEMO_KEY)
        self.assertNotIn("Mirrors", manifest)

    def test_mirrors_the_updater_could_not_use_are_refused(self):
        cases = [
            ("unsigned", dict(mirrors=self.MIRRORS[:1]), "--mirror needs --key"),
            ("ftp mirror", dict(key=DEMO_KEY, mirrors=["ftp://mirror.example.cn/"]), "http://"),
            ("the base URL again", dict(key=DEMO_KEY, mirrors=[BASE_URL]), "given before"),
            ("a mirror twice", dict(key=DEMO_KEY, mirrors=self.MIRRORS[:1] * 2), "given before"),
            ("eight mirrors", dict(key=DEMO_KEY, mirrors=[f"http://m{i}.example.cn/"
                                                          for i in range(8)]), "at most 7"),
        ]
        self.assert_each_refused(cases)


BINARY_DIR = os.environ.get("LODESTAR_BINARY_DIR", "")
UPDATER_1_0_0 = os.path.join(BINARY_DIR, "shell", "LodestarUpdater.exe")
UPDATER_1_1_0 = os.path.join(BINARY_DIR, "tests", "update", "self", "updater_1_1_0.exe")


class UpdaterTest(PublishFixture):
    """--updater: builds of the updater itself, offered in the signed manifest."""

    def with_machine(self, build, machine):
        """A copy of a build whose PE header names another machine."""
        data = bytearray(read(build))
        header = int.from_bytes(data[0x3C:0x40], "little")
        data[header + 4:header + 6] = machine.to_bytes(2, "little")
        path = os.path.join(self.dir, f"machine-{machine:04x}.exe")
        write(path, bytes(data))
        return path

    def test_each_build_is_offered_for_its_machine_and_copied_beside_the_package(self):
        # Whichever machine this build tree's programs are for.
        i686 = self.with_machine(UPDATER_1_1_0, 0x014C)
        x64 = self.with_machine(UPDATER_1_0_0, 0x8664)
        raw, manifest = self.published(key=DEMO_KEY, updaters=[i686, x64])
        offers = manifest["Updater"]
        self.assertEqual(sorted(offers), ["i686", "x86_64"])
        for machine, build, version in (("i686", i686, "1.1.0"), ("x86_64", x64, "1.0.0")):
            with self.subTest(machine):
                name = f"LodestarUpdater-{version}-{machine}.exe"
                self.assertEqual(offers[machine], {
                    "Version": version,
                    "DownloadLink": BASE_URL + name,
                    "SHA256": hashlib.sha256(read(build)).hexdigest(),
                    "Size": str(len(read(build)))})
                self.assertEqual(read(os.path.join(self.out, name)), read(build))
        # The offer is covered by the manifest's signature.
        self.assertTrue(signing.verify(signing.load_private_key(DEMO_KEY).public_key(), raw,
                                       read(os.path.join(self.out, "version.txt.sig"))))
        # The addon's members are as without it.
        self.assertEqual(list(manifest), ["Version", "FileName", "DownloadLink", "ChangeLog",
                                          "SHA256", "Size", "Updater"])

    def test_the_packages_mirrors_serve_each_build_too(self):
        mirrors = ("http://mirror-a.example.cn/lodestar", "https://mirror-b.example.cn/r/")
        _, manifest = self.published(key=DEMO_KEY, mirrors=mirrors, updaters=[UPDATER_1_1_0])
        (machine, offer), = manifest["Updater"].items()
        name = f"LodestarUpdater-1.1.0-{machine}.exe"
        self.assertEqual(offer["Mirrors"], ["http://mirror-a.example.cn/lodestar/" + name,
                                            "https://mirror-b.example.cn/r/" + name])
        self.assertEqual(offer["DownloadLink"], BASE_URL + name)

    def test_builds_it_cannot_offer_are_refused_and_nothing_is_written(self):
        not_a_program = os.path.join(self.dir, "LodestarUpdater.exe")
        write(not_a_program, b"MZ not really")
        arm = self.with_machine(UPDATER_1_1_0, 0x01C4)
        cases = [
            ("unsigned", dict(updaters=[UPDATER_1_1_0]), "needs --key"),
            ("not a program", dict(key=DEMO_KEY, updaters=[not_a_program]), "no Windows program"),
            ("another machine", dict(key=DEMO_KEY, updaters=[arm]), "machine 0x01C4"),
            ("two for one machine", dict(key=DEMO_KEY, updaters=[UPDATER_1_1_0, UPDATER_1_0_0]),
             "two updaters for "),
            ("missing", dict(key=DEMO_KEY, updaters=[os.path.join(self.dir, "absent.exe")]),
             "cannot read the updater"),
        ]
        self.assert_each_refused(cases)


class DemoReleaseTest(unittest.TestCase):
    def test_committed_demo_release_is_what_publish_makes_of_the_demo_addon(self):
        out = tempfile.mkdtemp(prefix="demo-release-")
        self.addCleanup(shutil.rmtree, out)
        demo = os.path.join(SOURCE_DIR, "demo")
        result = run_publish(os.path.join(demo, "Lodestar"), "--version", "1.2.0",
                             "--changelog", os.path.join(demo, "changelog.txt"),
                             "--base-url", BASE_URL, "--out", out, "--key", DEMO_KEY)
        self.assertEqual(result.returncode, 0, result.stderr)
        committed = os.path.join(demo, "release")
        self.assertEqual(sorted(os.listdir(out)), sorted(os.listdir(committed)))
        # ECDSA signatures differ from run to run; the committed one must verify.
        for name in ("version.txt", "Lodestar-1.2.0.zip"):
            self.assertEqual(read(os.path.join(out, name)), read(os.path.join(committed, name)),
                             f"demo/release/{name} is stale: publish the demo again")
        demo_key = signing.load_private_key(DEMO_KEY).public_key()
        self.assertTrue(signing.verify(demo_key, read(os.path.join(committed, "version.txt")),
                                       read(os.path.join(committed, "version.txt.sig"))))

    def test_default_build_carries_the_demo_public_key(self):
        with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as f:
            self.assertIn(f'"{signing.public_key_setting(signing.load_private_key(DEMO_KEY))}"',
                          f.read())

    def test_installed_demo_copy_is_older_in_the_updaters_natural_order(self):
        def version(toc):
            for line in read(toc).split(b"\n"):
                if b"## Version: " in line:
                    return line.split(b"## Version: ", 1)[1].split(b"\r")[0]
            return b"0"

        demo = os.path.join(SOURCE_DIR, "demo")
        installed = version(os.path.join(demo, "installed", "Lodestar", "Lodestar.toc"))
        manifest = json_string_bytes(read(os.path.join(demo, "release", "version.txt")))
        self.assertLess(natural_order(installed, manifest["Version"].encode("latin-1")), 0)

    def test_natural_order_reads_versions_as_the_updater_does(self):
        for older, newer in ((b"1.9", b"1.10"), (b"1.1.0", b"1.2.0"), (b"1.2", b"1.2.1"),
                             (b"1.02", b"1.3"), (b"2.0a", b"2.0b")):
            self.assertLess(natural_order(older, newer), 0, (older, newer))
            self.assertGreater(natural_order(newer, older), 0, (older, newer))
        self.assertEqual(natural_order(b"1.01", b"1.1"), 0)


def natural_order(a, b):
    """Negative, zero or positive as a is older than, the same as or newer than
    b in the updater's order (core/version_order): runs of digits by their
    value, other bytes by byte, a prefix before what it begins."""
    i = j = 0
    while i < len(a) and j < len(b):
        if a[i:i + 1].isdigit() and b[j:j + 1].isdigit():
            a_end, b_end = i, j
            while a_end < len(a) and a[a_end:a_end + 1].isdigit():
                a_end += 1
            while b_end < len(b) and b[b_end:b_end + 1].isdigit():
                b_end += 1
            x, y = int(a[i:a_end]), int(b[j:b_end])
            if x != y:
                return -1 if x < y else 1
            i, j = a_end, b_end
            continue
        if a[i] != b[j]:
            return -1 if a[i] < b[j] else 1
        i, j = i + 1, j + 1
    return (i < len(a)) - (j < len(b))


if __name__ == "__main__":
    unittest.main(verbosity=2)
