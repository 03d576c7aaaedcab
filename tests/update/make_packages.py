#!/usr/bin/python3
"""Writes the update tests' packages with real ZIP writers.

usage: make_packages.py OUTDIR

  infozip_addon.zip   Info-ZIP `zip -r` of two addon folders and a root file;
                      folder entries carry Unix folder attributes
  python_addon.zip    Python's zipfile; folder entries without attributes,
                      a root file, a "\\" name
  infozip_gbk_names.zip  Info-ZIP `zip -r` of an addon whose names are code
                      page 936 bytes (no UTF-8 flag) ending in characters whose
                      second byte is 0x5C, as a folder and as files
  refused_NAME.zip    Python's zipfile; the addon with one entry that no
                      Windows folder can hold as named or that would land
                      outside (REFUSED_NAMES)
  damaged_middle.zip  three stored files, the second one's bytes altered
  damaged_directory.zip  three stored files, the second central directory
                      record's signature altered
  root_only.zip       files at the archive's root alone
  declared_bomb.zip   two small deflated entries whose headers declare 1.5 GiB
                      each, past what a package may unpack to
  understated.zip     one entry that inflates to 64 KiB while its headers
                      declare 1 KiB
  short_deflated.zip  one deflated entry that inflates to "abc" while its
                      headers declare 4 bytes and the CRC of "abcd"
  short_stored.zip    one stored entry of 3 bytes (its CRC right) whose
                      headers declare 4 uncompressed bytes
  crowded_directory.zip  100,001 empty entries, past what a package may list
  full_directory.zip  100,000 empty entries, as many as a package may list
  long_names.zip      300 entries of 60,000-byte names, 18 MB of names in all,
                      past what a package's names may take
  not_a_zip.zip       text that is no archive
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
import zlib

ADDON_FILES = {
    "Lodestar/Lodestar.toc": b"## Interface: 30300\r\n## Version: 2.0.1\r\nLodestar.lua\r\n",
    "Lodestar/Lodestar.lua": b"-- new core\r\n" + b"local x = 1\r\n" * 400,
    "Lodestar/media/icon.tga": bytes(range(256)) * 40,
    "Lodestar_Options/Lodestar_Options.toc": b"## Interface: 30300\r\n## Title: Options\r\n",
    "Lodestar_Options/options.lua": b"-- options\r\n",
}


def write_tree(root, files):
    for name, data in files.items():
        path = os.path.join(root, *name.split("/" if isinstance(name, str) else b"/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def infozip_addon(out):
    with tempfile.TemporaryDirectory() as tree:
        write_tree(tree, ADDON_FILES)
        write_tree(tree, {"readme.txt": b"root file, not installed\r\n"})
        target = os.path.abspath(out)
        if os.path.exists(target):
            os.remove(target)
        subprocess.run(["zip", "-r", "-q", target, "Lodestar", "Lodestar_Options", "readme.txt"],
                       cwd=tree, check=True)


def folder_info(name):
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 6))
    info.external_attr = 0  # as jar and other writers leave it
    return info


def python_addon(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(folder_info("Lodestar/"), b"")
        z.writestr(folder_info("Lodestar/media/"), b"")
        for name, data in ADDON_FILES.items():
            if name.startswith("Lodestar/"):
                z.writestr(name, data)
        z.writestr(folder_info("Lodestar_Options/"), b"")
        z.writestr("Lodestar_Options/Lodestar_Options.toc", ADDON_FILES["Lodestar_Options/Lodestar_Options.toc"])
        z.writestr("Lodestar_Options/options.lua", ADDON_FILES["Lodestar_Options/options.lua"])
        z.writestr("Lodestar\\Locales\\zhCN.lua", b"-- written with backslashes\r\n")
        z.writestr("install.txt", b"root file\r\n")


# Code page 936 names whose last byte is 0x5C, the value of "\\":
# 運 DF 5C, 腬 C4 5C, 淺 9C 5C, 誠 D5 5C.
GBK_NAMES_FILES = {
    "Lodestar/Lodestar.toc": ADDON_FILES["Lodestar/Lodestar.toc"],
    "Lodestar/Sounds/運": b"new sound of \xdf\x5c\r\n",
    "Lodestar/淺/誠": b"new file in a new folder\r\n",
}


def infozip_gbk_names(out):
    with tempfile.TemporaryDirectory() as tree:
        # The tree's names are the bytes themselves: zip stores them as they are.
        write_tree(tree.encode(), {name.encode("gbk"): data for name, data in GBK_NAMES_FILES.items()})
        target = os.path.abspath(out)
        if os.path.exists(target):
            os.remove(target)
        subprocess.run(["zip", "-r", "-q", target, "Lodestar"], cwd=tree, check=True)
    with zipfile.ZipFile(out) as z:
        # Without the UTF-8 flag, zipfile decodes a name as code page 437; no
        # Unicode path field (0x7075, "up") may name the entry otherwise.
        stored = {info.filename.encode("cp437") for info in z.infolist()
                  if not info.flag_bits & 0x800 and b"up" not in info.extra}
    if not {name.encode("gbk") for name in GBK_NAMES_FILES} <= stored:
        sys.exit(f"zip did not store the names as code page 936 bytes alone: {stored}")


# Entries an install must refuse, each in a package of its own.
REFUSED_NAMES = {
    "parent": "../escaped.txt",
    "parent_inside": "Lodestar/../../escaped_too.txt",
    "absolute": "/absolute/escaped.txt",
    "absolute_backslash": "\\absolute2\\escaped.txt",
    "drive": "C:/escaped/drive.txt",
    "aux": "Lodestar/aux.lua",
    "con": "Lodestar/con",
    "nul": "Lodestar/nul.txt",
    "com1": "Lodestar/Sounds/com1",
    "lpt9": "Lodestar/lpt9.lua",
    "device_folder": "Lodestar/CON/x.lua",
    "dot": "Lodestar/Lodestar.lua.",
    "space": "Lodestar/media /icon.tga",
    "colon": "Lodestar/Lodestar.lua:stream",
    "star": "Lodestar/*.lua",
    "question": "Lodestar/what?.lua",
    "quote": "Lodestar/\"quoted\".lua",
    "less": "Lodestar/<x.lua",
    "greater": "Lodestar/x>.lua",
    "bar": "Lodestar/a|b.lua",
    "control": "Lodestar/a\x01.lua",
    "staging": "Lodestar.staging/Lodestar/Lodestar.lua",
    "replaced": "Lodestar.replaced/Lodestar/Lodestar.lua",
}


def refused_name(out, name):
    """The addon with the refused entry among its files: some come before it."""
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        files = list(ADDON_FILES.items())
        for file, data in files[:2]:
            z.writestr(file, data)
        z.writestr(name, b"must not be written\r\n")
        for file, data in files[2:]:
            z.writestr(file, data)


def damaged_middle(out):
    bodies = [b"A" * 3000, b"B" * 3000, b"C" * 3000]
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        for letter, body in zip("abc", bodies):
            z.writestr(f"Lodestar/{letter}.lua", body)
    with open(out, "r+b") as f:
        data = bytearray(f.read())
        at = data.index(b"B" * 3000)
        data[at + 1000:at + 1010] = b"X" * 10
        f.seek(0)
        f.write(data)


def damaged_directory(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        for letter in "abc":
            z.writestr(f"Lodestar/{letter}.lua", letter.encode() * 100)
    with open(out, "r+b") as f:
        data = bytearray(f.read())
        first = data.index(b"PK\x01\x02")
        second = data.index(b"PK\x01\x02", first + 4)
        data[second:second + 4] = b"XXXX"
        f.seek(0)
        f.write(data)


def root_only(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("Lodestar.toc", b"## Version: 9\r\n")
        z.writestr("Lodestar.lua", b"-- at the root\r\n")


# Where a field lies in a local header and in a central directory header.
CRC = (14, 16)
UNCOMPRESSED_SIZE = (22, 24)


def set_header_field(path, field, value):
    """Rewrites a 4-byte field of every local and central header alike."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        for signature, offset in zip((b"PK\x03\x04", b"PK\x01\x02"), field):
            at = data.find(signature)
            while at != -1:
                data[at + offset:at + offset + 4] = value.to_bytes(4, "little")
                at = data.find(signature, at + 4)
        f.seek(0)
        f.write(data)


def declared_bomb(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("Lodestar/a.lua", b"\0" * 4096)
        z.writestr("Lodestar/b.lua", b"\0" * 4096)
    set_header_field(out, UNCOMPRESSED_SIZE, 3 * 512 * 1024 * 1024)


def understated(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("Lodestar/zeros.lua", b"\0" * 65536)
    set_header_field(out, UNCOMPRESSED_SIZE, 1024)


def short_entry(out, compression):
    with zipfile.ZipFile(out, "w", compression) as z:
        z.writestr("Lodestar/short.lua", b"abc")
    set_header_field(out, UNCOMPRESSED_SIZE, 4)


def short_deflated(out):
    short_entry(out, zipfile.ZIP_DEFLATED)
    set_header_field(out, CRC, zlib.crc32(b"abcd"))


def short_stored(out):
    short_entry(out, zipfile.ZIP_STORED)


def many_entries(out, count):
    # Past 65535 entries zipfile writes the count in a ZIP64 end record.
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        for i in range(count):
            z.writestr(f"Lodestar/f{i}.lua", b"")


def long_names(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        for i in range(300):
            z.writestr(f"Lodestar/{i:03}" + "a" * 60000, b"")


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    infozip_addon(os.path.join(outdir, "infozip_addon.zip"))
    python_addon(os.path.join(outdir, "python_addon.zip"))
    infozip_gbk_names(os.path.join(outdir, "infozip_gbk_names.zip"))
    for key, name in REFUSED_NAMES.items():
        refused_name(os.path.join(outdir, f"refused_{key}.zip"), name)
    damaged_middle(os.path.join(outdir, "damaged_middle.zip"))
    damaged_directory(os.path.join(outdir, "damaged_directory.zip"))
    root_only(os.path.join(outdir, "root_only.zip"))
    declared_bomb(os.path.join(outdir, "declared_bomb.zip"))
    understated(os.path.join(outdir, "understated.zip"))
    short_deflated(os.path.join(outdir, "short_deflated.zip"))
    short_stored(os.path.join(outdir, "short_stored.zip"))
    many_entries(os.path.join(outdir, "crowded_directory.zip"), 100001)
    many_entries(os.path.join(outdir, "full_directory.zip"), 100000)
    long_names(os.path.join(outdir, "long_names.zip"))
    with open(os.path.join(outdir, "not_a_zip.zip"), "wb") as f:
        f.write(b"<html><body>this is not an archive</body></html>")
    return 0


if __name__ == "__main__":
    sys.exit(main())
