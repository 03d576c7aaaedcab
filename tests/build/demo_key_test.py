#!/usr/bin/python3
"""Configure refuses a build that would trust the demo key, whose private half
is public, for manifests from anywhere but the local demo server; the demo and
the tests' builds configure with no setting of their own.

Usage: demo_key_test.py CMAKE GENERATOR TOOLCHAIN DEPS_PREFIX (those of the
build tree that runs it). Each case configures a scratch build tree of the
sources."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ["LODESTAR_SOURCE_DIR"]
CMAKE, GENERATOR, TOOLCHAIN, DEPS_PREFIX = sys.argv[1:5]
DEMO_KEY = ("0411e9b1a95ce860ca1049575764d0acd47d955ad304170f4ebdf76f75f22789f2823df0c7ac0541"
            "bace4b5e6804e27010d9884a521b880b963f85c6a0ad7ebd44")
OWN_KEY = "04" + "5c" * 64
ELSEWHERE = "http://updates.example.com/rivuzezoraz/version.txt"
REFUSAL = ("LODESTAR_MANIFEST_PUBLIC_KEY is still the demo key, whose private half is public. "
           "Set LODESTAR_MANIFEST_PUBLIC_KEY to the key tools/keygen printed for your signing "
           "key, or to empty (-DLODESTAR_MANIFEST_PUBLIC_KEY=) for unsigned manifests.")


def compiled_in(build, name):
    """The build setting the configured tree compiles in; None before any."""
    try:
        with open(os.path.join(build, "generated", "common", "build_settings.h")) as f:
            return re.search(name + r'\[\] = "([^"]*)"', f.read()).group(1)
    except FileNotFoundError:
        return None


class DemoKeyTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="lodestar-configure-")
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def configure(self, build, settings):
        result = subprocess.run(
            [CMAKE, "-S", SOURCE_DIR, "-B", build, "-G", GENERATOR,
             f"-DCMAKE_TOOLCHAIN_FILE={TOOLCHAIN}", f"-DLODESTAR_DEPS_PREFIX={DEPS_PREFIX}",
             "-DCMAKE_BUILD_TYPE=Release", *[f"-D{name}={value}" for name, value in settings]],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=240)
        # CMake folds a message over lines.
        return result.returncode, " ".join(result.stderr.split())

    def assert_configures(self, build, settings, key):
        code, errors = self.configure(build, settings)
        self.assertEqual(code, 0, errors)
        self.assertEqual(compiled_in(build, "kManifestPublicKey"), key)

    def assert_refused(self, build, settings, url, named=None):
        """named: the address the refusal names, when url lists several."""
        code, errors = self.configure(build, settings)
        self.assertNotEqual(code, 0)
        self.assertIn(f"LODESTAR_MANIFEST_URL names {named or url}, not the local demo server, "
                      f"but {REFUSAL}", errors)
        self.assertEqual(errors.count("CMake Error"), 1, errors)
        self.assertNotEqual(compiled_in(build, "kManifestUrl"), url)

    def test_the_demo_and_the_tests_configure_with_no_setting_of_their_own(self):
        for settings in ([], [("LODESTAR_DEMO_PORT", "18150")]):
            with self.subTest(settings):
                build = tempfile.mkdtemp(dir=self.scratch)
                self.assert_configures(build, settings, DEMO_KEY)

    def test_the_demo_key_is_refused_for_any_other_manifest_address(self):
        cases = [
            (ELSEWHERE, None),
            (ELSEWHERE, DEMO_KEY),
            (ELSEWHERE, DEMO_KEY.upper()),
            ("https://127.0.0.1:18080/rivuzezoraz/version.txt", None),
            # The same machine, but not the demo server's port.
            ("http://127.0.0.1:18081/rivuzezoraz/version.txt", None),
            ("http://127.0.0.1:180800/rivuzezoraz/version.txt", None),
            ("http://127.0.0.1:18080.example.com/rivuzezoraz/version.txt", None),
        ]
        for url, key in cases:
            with self.subTest(url=url, key=key):
                settings = [("LODESTAR_MANIFEST_URL", url)]
                if key is not None:
                    settings.append(("LODESTAR_MANIFEST_PUBLIC_KEY", key))
                self.assert_refused(tempfile.mkdtemp(dir=self.scratch), settings, url)

    def test_the_demo_key_is_refused_beside_another_key_or_another_address(self):
        local = "http://127.0.0.1:18080/version.txt"
        cases = [
            # The next key beside the demo key still trusts anyone's signature.
            (ELSEWHERE, f"{OWN_KEY},{DEMO_KEY}", ELSEWHERE),
            (ELSEWHERE, f"{DEMO_KEY},{OWN_KEY}", ELSEWHERE),
            # The local server first, another one after it.
            (f"{local} {ELSEWHERE}", DEMO_KEY, ELSEWHERE),
        ]
        for url, key, named in cases:
            with self.subTest(url=url, key=key):
                self.assert_refused(tempfile.mkdtemp(dir=self.scratch),
                                    [("LODESTAR_MANIFEST_URL", url),
                                     ("LODESTAR_MANIFEST_PUBLIC_KEY", key)], url, named)

    def test_another_address_configures_with_the_publishers_key_or_none(self):
        for key in (OWN_KEY, ""):
            with self.subTest(key=key):
                self.assert_configures(tempfile.mkdtemp(dir=self.scratch),
                                       [("LODESTAR_MANIFEST_URL", ELSEWHERE),
                                        ("LODESTAR_MANIFEST_PUBLIC_KEY", key)], key)

    def test_a_demo_build_tree_pointed_at_another_server_is_refused_until_the_key_is_given(self):
        build = os.path.join(self.scratch, "build")
        self.assert_configures(build, [], DEMO_KEY)
        self.assert_refused(build, [("LODESTAR_MANIFEST_URL", ELSEWHERE)], ELSEWHERE)
        self.assert_configures(build, [("LODESTAR_MANIFEST_URL", ELSEWHERE),
                                       ("LODESTAR_MANIFEST_PUBLIC_KEY", OWN_KEY)], OWN_KEY)
        self.assertEqual(compiled_in(build, "kManifestUrl"), ELSEWHERE)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
