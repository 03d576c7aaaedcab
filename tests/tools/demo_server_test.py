#!/usr/bin/python3
"""tools/demo-server: serves a release to the updater on 127.0.0.1 only."""
import http.client
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

SOURCE_DIR = os.environ.get("LODESTAR_SOURCE_DIR", os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..")))
SERVER = os.path.join(SOURCE_DIR, "tools", "demo-server")
DEMO_RELEASE = os.path.join(SOURCE_DIR, "demo", "release")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def listening_addresses(port):
    """Local addresses of the listening TCP sockets on a port, as /proc shows them."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for row in f.readlines()[1:]:
                fields = row.split()
                address, port_hex = fields[1].rsplit(":", 1)
                if int(port_hex, 16) == port and fields[3] == "0A":
                    found.append(address)
    return found


class DemoServerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="demo-server-test-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.root = os.path.join(self.dir, "release")
        shutil.copytree(DEMO_RELEASE, self.root)
        self.log = os.path.join(self.dir, "requests.log")
        port_file = os.path.join(self.dir, "port")
        self.server = subprocess.Popen(
            [SERVER, "--root", self.root, "--port", "0", "--port-file", port_file, "--quiet",
             "--request-log", self.log], stdin=subprocess.DEVNULL)
        self.addCleanup(self.stop)
        deadline = time.monotonic() + 20
        while not os.path.exists(port_file):
            self.assertIsNone(self.server.poll(), "the server ended at start")
            self.assertLess(time.monotonic(), deadline, "the server did not start")
            time.sleep(0.05)
        self.port = int(read(port_file))

    def stop(self):
        self.server.terminate()
        self.server.wait(10)

    def get(self, path):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            connection.request("GET", path)
            response = connection.getresponse()
            return response.status, response.getheader("Content-Length"), response.read()
        finally:
            connection.close()

    def test_manifest_and_package_are_served_byte_for_byte_with_length(self):
        manifest_bytes = read(os.path.join(self.root, "version.txt"))
        status, length, body = self.get("/rivuzezoraz/version.txt")
        self.assertEqual((status, body), (200, manifest_bytes))
        self.assertEqual(int(length), len(manifest_bytes))

        manifest = json.loads(manifest_bytes.decode("latin-1"))
        link = http.client.urlsplit(manifest["DownloadLink"])
        self.assertEqual(link.hostname, "127.0.0.1")
        package = read(os.path.join(self.root, manifest["FileName"]))
        status, length, body = self.get(link.path)
        self.assertEqual((status, body), (200, package))
        self.assertEqual(int(length), len(package))
        self.assertEqual(read(self.log).decode().splitlines(),
                         ["GET /rivuzezoraz/version.txt", f"GET {link.path}"])

    def test_web_pages_answer_and_other_paths_do_not(self):
        cases = [
            ("/", 200),
            ("/special/vadurizor/", 200),
            ("/wow/zh/forum/12507946/", 200),
            ("/rivuzezoraz/missing.zip", 404),
            ("/rivuzezoraz/", 404),
            ("/rivuzezoraz/../release/version.txt", 404),
            ("/rivuzezoraz/%2e%2e%2fport", 404),
            ("/version.txt", 404),
        ]
        for path, expected in cases:
            with self.subTest(path):
                status, length, body = self.get(path)
                self.assertEqual(status, expected)
                self.assertEqual(int(length), len(body))

    def test_listens_on_loopback_only(self):
        self.assertEqual(listening_addresses(self.port), ["0100007F"])


class DemoServerStartTest(unittest.TestCase):
    def test_a_folder_without_manifest_is_refused(self):
        empty = tempfile.mkdtemp(prefix="demo-server-empty-")
        self.addCleanup(shutil.rmtree, empty)
        result = subprocess.run([SERVER, "--root", empty, "--port", "0"], capture_output=True,
                                text=True, timeout=30)
        self.assertEqual(result.returncode, 2)
        self.assertIn("no version.txt", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
