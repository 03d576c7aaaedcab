#!/usr/bin/python3
"""Writes the delta updates' test releases with tools/publish --previous.

usage: make_deltas.py OUTDIR

  Lodestar-1.0.0.zip  the release installed before the update
  Lodestar-2.0.1.zip  the new release: Lodestar.toc and core.lua edited a
                      little, unchanged.lua as it was, removed.lua gone,
                      media/icon.tga rewritten whole, added/new.lua new,
                      Lodestar_Options unchanged
  Lodestar_1.0.0_2.0.1.delta  the delta between them, as published
  version.txt         the manifest publish wrote for 2.0.1
and deltas spoiled after publishing, each otherwise the good one:
  corrupt_patch.delta    core.lua's patch member with bytes altered inside
  outside.delta          an index that names a file outside the AddOns folder
  wrong_output.delta     an index that gives core.lua another SHA-256
  staging.delta          an index that names a file in the staging folder
and zstd frames of WINDOW_TEXT whose headers declare other windows:
  window_64mib.zst    a window of 64 MiB, the most the updater's decoder allows
  window_128mib.zst   a window of 128 MiB, past it
  two_frames.zst      two frames one after the other
"""
import hashlib
import io
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PUBLISH = os.path.join(SOURCE, "tools", "publish")
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import delta  # noqa: E402

DELTA = "Lodestar_1.0.0_2.0.1.delta"
WINDOW_TEXT = b"hello delta window\n" * 200
# A frame's window descriptor (its sixth byte, without a content size):
# exponent and mantissa of the window, 1 << (10 + exponent).
WINDOW_DESCRIPTORS = {"window_64mib.zst": 16 << 3, "window_128mib.zst": 17 << 3}


def core_lua(version):
    rng = random.Random(7)
    lines = ["local value%d = %d -- %s" % (i, rng.randrange(10**6), "x" * rng.randrange(40))
             for i in range(3000)]
    if version == 2:
        lines[1500] = "local changed = true"
        lines.insert(2500, "print('added line')")
    return ("\r\n".join(lines) + "\r\n").encode()


def release(version):
    files = {
        "Lodestar/Lodestar.toc": b"## Interface: 30300\r\n## Version: %s\r\nLodestar.lua\r\n"
        % (b"1.0.0" if version == 1 else b"2.0.1"),
        "Lodestar/core.lua": core_lua(version),
        "Lodestar/unchanged.lua": b"-- the same in both releases\r\n" * 50,
        "Lodestar/media/icon.tga": random.Random(version).randbytes(6000),
        "Lodestar_Options/Lodestar_Options.toc": b"## Interface: 30300\r\n## Title: Options\r\n",
        "Lodestar_Options/options.lua": b"-- options\r\n",
    }
    if version == 1:
        files["Lodestar/removed.lua"] = b"-- only in 1.0.0\r\n"
    else:
        files["Lodestar/added/new.lua"] = b"-- new in 2.0.1\r\n" * 20
    return files


def write_tree(root, files):
    for name, data in files.items():
        path = os.path.join(root, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def publish(tree, version, out, previous=()):
    log = os.path.join(tree, "changelog.txt")
    with open(log, "w") as f:
        f.write("<p>test</p>")
    command = [PUBLISH, os.path.join(tree, "Lodestar"), os.path.join(tree, "Lodestar_Options"),
               "--version", version, "--changelog", log, "--base-url", "http://127.0.0.1:1/",
               "--out", out]
    for package in previous:
        command += ["--previous", package]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def members_of(path):
    with zipfile.ZipFile(path) as archive:
        return [(info.filename, archive.read(info)) for info in archive.infolist()]


def stored(members):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as archive:
        for name, body in members:
            info = zipfile.ZipInfo(name, delta.FIXED_DATE)
            archive.writestr(info, body)
    return out.getvalue()


def index_of(members):
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "index.zst")
        with open(path, "wb") as f:
            f.write(dict(members)[delta.INDEX_MEMBER])
        return subprocess.run(["zstd", "-d", "-q", "-c", path], check=True,
                              capture_output=True).stdout


def with_index(members, index):
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "index")
        with open(path, "wb") as f:
            f.write(index)
        compressed = delta.zstd(work, path)
    return stored([(name, compressed if name == delta.INDEX_MEMBER else body)
                   for name, body in members])


def core_line(index):
    return next(line for line in index.split(b"\n") if line.endswith(b" Lodestar/core.lua"))


def spoiled(out):
    good = members_of(os.path.join(out, DELTA))
    index = index_of(good)
    line = core_line(index)
    assert line.startswith(b"patch "), line
    member = line.split(b" ")[4].decode()

    def altered(body):
        middle = len(body) // 2
        return body[:middle] + bytes(b ^ 0x5A for b in body[middle:middle + 8]) + body[middle + 8:]

    spoils = {
        "corrupt_patch.delta": stored([(name, altered(body) if name == member else body)
                                       for name, body in good]),
        "outside.delta": with_index(good, index.replace(b" Lodestar/added/new.lua",
                                                        b" ../escaped.lua")),
        "wrong_output.delta": with_index(good, index.replace(
            line, line.replace(line.split(b" ")[2], hashlib.sha256(b"other").hexdigest().encode()))),
        "staging.delta": with_index(good, index.replace(b" Lodestar/added/new.lua",
                                                        b" Lodestar.staging/Lodestar/new.lua")),
    }
    for name, body in spoils.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(body)


def frames(out):
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "text")
        with open(path, "wb") as f:
            f.write(WINDOW_TEXT)
        frame = subprocess.run(["zstd", "-q", "-19", "--no-content-size", "-c", path],
                               check=True, capture_output=True).stdout
    # Checksum, no content size, no single segment: a window descriptor follows.
    assert frame[4] == 0x04, frame[:6]
    for name, descriptor in WINDOW_DESCRIPTORS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(frame[:5] + bytes([descriptor]) + frame[6:])
    with open(os.path.join(out, "two_frames.zst"), "wb") as f:
        f.write(frame + frame)


def main():
    out = os.path.abspath(sys.argv[1])
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    with tempfile.TemporaryDirectory() as work:
        first = os.path.join(work, "first")
        write_tree(os.path.join(work, "v1"), release(1))
        publish(os.path.join(work, "v1"), "1.0.0", first)
        shutil.copy(os.path.join(first, "Lodestar-1.0.0.zip"), out)
        write_tree(os.path.join(work, "v2"), release(2))
        publish(os.path.join(work, "v2"), "2.0.1", out,
                [os.path.join(out, "Lodestar-1.0.0.zip")])
    if not os.path.exists(os.path.join(out, DELTA)):
        sys.exit("publish wrote no delta")
    spoiled(out)
    frames(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
