#!/usr/bin/python3
"""Checks the resources of a built executable.

    check_resources.py EXE VERSION --skin ARCHIVE          the skin archive is embedded as built
    check_resources.py EXE VERSION --broken-skin ARCHIVE   a damaged archive is embedded
    check_resources.py EXE VERSION --no-skin               no skin archive at all

VERSION is the updater version the build setting gave it, e.g. 1.0.0.
"""

import io
import struct
import sys
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile

import pefile

EXE = SKIN = VERSION = None
EXPECTED_SKIN_BYTES = None

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ENGLISH_US, CHINESE_PRC = 1033, 2052
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"


def resources(pe):
    """{(type, id, language): bytes}; a type or id given by name is its text."""
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        kind_key = str(kind.name) if kind.name is not None else kind.id
        for entry in kind.directory.entries:
            entry_key = str(entry.name) if entry.name is not None else entry.id
            for language in entry.directory.entries:
                location = language.data.struct
                found[(kind_key, entry_key, language.id)] = pe.get_data(location.OffsetToData, location.Size)
    return found


class Resources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)
        cls.found = resources(cls.pe)

    def test_exactly_the_expected_resources(self):
        expected = {(RT_MANIFEST, 1, ENGLISH_US), (RT_GROUP_ICON, 106, CHINESE_PRC), (RT_ICON, 1, CHINESE_PRC),
                    (RT_VERSION, 1, CHINESE_PRC)}
        if SKIN != "--no-skin":
            expected.add(("ZIPFILE", 111, CHINESE_PRC))
        self.assertEqual(set(self.found), expected)

    def test_manifest_runs_as_invoker_with_common_controls_6(self):
        # Common controls 6 of the program's own machine ("*"): naming x86 made
        # the file dialog's DLL unloadable in the 64-bit build.
        manifest = ElementTree.fromstring(self.found[(RT_MANIFEST, 1, ENGLISH_US)])
        level = manifest.find(".//%srequestedExecutionLevel" % ASM_V3)
        self.assertEqual(level.attrib, {"level": "asInvoker", "uiAccess": "false"})
        identities = manifest.findall(".//%sdependency/%sdependentAssembly/%sassemblyIdentity" % ((ASM_V1,) * 3))
        self.assertEqual([i.attrib for i in identities], [{
            "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"}])

    def test_manifest_declares_per_monitor_dpi_awareness(self):
        # Windows 7 and 8 read dpiAware ("true": system DPI), 8.1 "/pm" (per
        # monitor), 10 from 1607 on dpiAwareness, first match winning.
        manifest = ElementTree.fromstring(self.found[(RT_MANIFEST, 1, ENGLISH_US)])
        settings = manifest.find(".//%sapplication/%swindowsSettings" % (ASM_V3, ASM_V3))
        self.assertIsNotNone(settings)
        aware = settings.find("{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware")
        awareness = settings.find(
            "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness")
        self.assertEqual(aware.text, "true/pm")
        self.assertEqual(awareness.text, "PerMonitorV2, PerMonitor")

    def test_icon_group_holds_one_128_pixel_32_bit_image(self):
        group = self.found[(RT_GROUP_ICON, 106, CHINESE_PRC)]
        reserved, kind, count = struct.unpack("<HHH", group[:6])
        self.assertEqual((reserved, kind, count, len(group)), (0, 1, 1, 6 + 14))
        width, height, colours, _, planes, bits, size, icon_id = struct.unpack("<BBBBHHIH", group[6:20])
        self.assertEqual((width, height, colours, planes, bits, icon_id), (128, 128, 0, 1, 32, 1))
        image = self.found[(RT_ICON, 1, CHINESE_PRC)]
        self.assertEqual(size, len(image))
        header_size, dib_width, dib_height, dib_planes, dib_bits = struct.unpack("<IiiHH", image[:16])
        self.assertEqual((header_size, dib_width, dib_height, dib_planes, dib_bits), (40, 128, 256, 1, 32))
        self.assertEqual(len(image), 40 + 128 * 128 * 4 + 128 * 128 // 8)
        alphas = set(image[40 + 3:40 + 128 * 128 * 4:4])
        self.assertTrue({0, 255} <= alphas, "the icon has no transparent surroundings")

    def test_version_block_is_the_updater_version_in_chinese_prc_unicode(self):
        numbers = [int(n) for n in VERSION.split(".")] + [0] * (4 - VERSION.count(".") - 1)
        ms, ls = (numbers[0] << 16) | numbers[1], (numbers[2] << 16) | numbers[3]
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (ms, ls))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (ms, ls))
        tables = [table for info in self.pe.FileInfo[0] if info.Key == b"StringFileInfo" for table in info.StringTable]
        self.assertEqual([table.LangID for table in tables], [b"080404b0"])
        strings = {key.decode(): value.decode() for key, value in tables[0].entries.items()}
        self.assertEqual(strings["FileDescription"], "魔兽远航更新器")
        self.assertEqual(strings["OriginalFilename"], "LodestarUpdater.exe")
        self.assertEqual(strings["FileVersion"], VERSION)
        self.assertEqual(strings["ProductVersion"], VERSION)
        for field in ("CompanyName", "ProductName", "InternalName", "LegalCopyright"):
            self.assertTrue(strings[field].strip(), field)
        raw = self.found[(RT_VERSION, 1, CHINESE_PRC)]
        self.assertIn("魔兽远航更新器".encode("utf-16-le"), raw)
        translation = "Translation".encode("utf-16-le") + b"\0\0"
        at = raw.index(translation) + len(translation)
        at += (4 - at % 4) % 4
        self.assertEqual(struct.unpack("<HH", raw[at:at + 4]), (0x0804, 1200))

    def test_skin_archive(self):
        archive = self.found.get(("ZIPFILE", 111, CHINESE_PRC))
        if SKIN == "--no-skin":
            self.assertIsNone(archive)
            return
        self.assertTrue(archive == EXPECTED_SKIN_BYTES, "the embedded archive is not the one built")
        self.assertEqual(zipfile.is_zipfile(io.BytesIO(archive)), SKIN == "--skin")


def main():
    global EXE, SKIN, VERSION, EXPECTED_SKIN_BYTES
    args = sys.argv[1:]
    if len(args) == 4 and args[2] in ("--skin", "--broken-skin"):
        with open(args[3], "rb") as archive:
            EXPECTED_SKIN_BYTES = archive.read()
    elif args[2:] != ["--no-skin"]:
        sys.exit(__doc__)
    EXE, VERSION, SKIN = args[0], args[1], args[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()
