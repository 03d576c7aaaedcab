#!/usr/bin/python3
"""Checks the built skin archive: its ZIP records byte by byte, its images and its layout.

    check_skin_archive.py ARCHIVE SKIN_DIR PACK_SCRIPT
"""

import io
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile

from expected_skin import MEMBERS, NAMED_CONTROLS, PLACES

ARCHIVE = SKIN_DIR = PACK_SCRIPT = None

UTF8_NAME_FLAG = 0x800
ENCRYPTED_FLAG = 0x1
DEFLATED = 8
UNICODE_PATH_EXTRA = 0x7075
FILE_ATTRIBUTE_DIRECTORY = 0x10

BUTTON_TEXT = {"textcolor": "#FF000000", "disabledtextcolor": "#FFA7A6AA", "align": "center"}
AMBER = {"textcolor": "#00FFBC00", "disabledtextcolor": "#FFA7A6AA", "font": "0"}


def floating(x, y, width, height):
    return {"float": "true", "pos": "%d,%d,0,0" % (x, y), "width": str(width), "height": str(height)}


def images(normal, hot, pushed):
    return {"normalimage": normal, "hotimage": hot, "pushedimage": pushed}


# Every element of the layout in document order: element and its exact
# attributes. Where each one sits is in PLACES.
LAYOUT = [
    ("VerticalLayout", {**floating(0, 0, 716, 459), "bkimage": "bg.png"}),
    ("HorizontalLayout", {"width": "716", "height": "176"}),
    ("Button", {"name": "btnHomepage", **floating(84, 8, 102, 125), **BUTTON_TEXT,
        **images("home.png", "home_on.png", "home_down.png")}),
    ("Button", {"name": "btnBattleNet", **floating(253, 117, 85, 30), **BUTTON_TEXT,
        **images("Lodestar.png", "Lodestar_on.png", "Lodestar_down.png")}),
    ("Button", {"name": "closebtn", **floating(690, 89, 15, 15), **BUTTON_TEXT,
        **images("关闭窗口（down）.png", "关闭窗口_on.png", "关闭窗口（down）.png")}),
    ("Button", {"name": "minbtn", **floating(671, 89, 15, 15), **BUTTON_TEXT,
        **images("最小化（down）.png", "最小化_on.png", "最小化（down）.png")}),
    ("Button", {"name": "btnBBS", **floating(356, 117, 85, 30), **BUTTON_TEXT,
        **images("论坛.png", "论坛_on.png", "论坛_down.png")}),
    ("HorizontalLayout", {"width": "716", "height": "281"}),
    ("VerticalLayout", {"width": "224", "height": "281"}),
    ("Control", {**floating(71, 53, 138, 22), "bkimage": "安装_图标.png"}),
    ("Label", {"name": "lblVersion", **floating(61, 243, 150, 21), "text": "版本号：未安装",
        **AMBER}),
    ("VerticalLayout", {"width": "490", "height": "281"}),
    ("Label", {**floating(22, 22, 150, 21), "text": "《魔兽世界》路径", **AMBER}),
    ("Label", {"name": "lblWoWPath", **floating(22, 54, 337, 27), "bkimage": "安装目录_框.png",
        "text": "请设置魔兽世界安装路径", "textcolor": "#00FFFFFF",
        "disabledtextcolor": "#FFA7A6AA", "font": "1", "textpadding": "5,-5,0,0"}),
    ("Button", {"name": "btnSelectWowPath", **floating(368, 54, 104, 23), **BUTTON_TEXT,
        **images("更改路径.png", "更改路径_on.png", "更改路径_down.png")}),
    ("Label", {**floating(22, 96, 150, 21), "text": "更新说明", **AMBER}),
    ("Text", {"name": "txtUpdate", **floating(22, 128, 450, 70), "bkimage": "插件信息_框.png",
        "text": None, "textcolor": "#00FFFFFF", "disabledtextcolor": "#FFA7A6AA",
        "font": "1", "textpadding": "5,6,5,0", "showhtml": "true", "align": "wrap"}),
    ("Progress", {"name": "pbDownload", **floating(22, 256, 307, 14), **BUTTON_TEXT,
        "bkimage": "loading_框.png", "foreimage": "进度条_绿色.png", "min": "0",
        "max": "100", "value": "0", "hor": "true"}),
    ("Button", {"name": "btnLaunch", **floating(350, 227, 122, 43), **BUTTON_TEXT,
        **images("安装.png", "安装_on.png", "安装_down.png")}),
    ("Label", {"name": "lblTips", **floating(22, 227, 307, 21), "text": "提示信息：",
        "textcolor": "#00FFFFFF", "disabledtextcolor": "#FFA7A6AA", "font": "2"}),
]


def read_records(data):
    """The end record and every central and local record of a ZIP archive, parsed by hand."""
    end = len(data) - 22
    signature, disk, cd_disk, disk_entries, entries, cd_size, cd_offset, comment_length = struct.unpack(
        "<IHHHHIIH", data[end:])
    assert signature == 0x06054B50, "no end record at the end: the archive carries a comment or trailing bytes"
    records = []
    offset = cd_offset
    for _ in range(entries):
        fields = struct.unpack("<IHHHHHHIIIHHHHHII", data[offset:offset + 46])
        (sig, made_by, needed, flags, method, time, date, crc, csize, usize, name_length, extra_length,
         comment_len, disk_start, internal, external, local_offset) = fields
        assert sig == 0x02014B50, "central record %d is broken" % len(records)
        name = data[offset + 46:offset + 46 + name_length]
        extra = data[offset + 46 + name_length:offset + 46 + name_length + extra_length]
        local = struct.unpack("<IHHHHHIIIHH", data[local_offset:local_offset + 30])
        local_name = data[local_offset + 30:local_offset + 30 + local[9]]
        local_extra = data[local_offset + 30 + local[9]:local_offset + 30 + local[9] + local[10]]
        records.append({"name": name, "flags": flags, "method": method, "extra": extra, "external": external,
                        "comment_length": comment_len, "local_signature": local[0], "local_flags": local[2],
                        "local_method": local[3], "local_name": local_name, "local_extra": local_extra,
                        "time": (time, date)})
        offset += 46 + name_length + extra_length + comment_len
    return {"entries": entries, "disk_entries": disk_entries, "comment_length": comment_length}, records


def extra_ids(extra):
    ids = []
    while len(extra) >= 4:
        header_id, size = struct.unpack("<HH", extra[:4])
        ids.append(header_id)
        extra = extra[4 + size:]
    return ids


def png_header(data):
    """Width, height, bit depth and colour type from a PNG's IHDR chunk."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    length, kind = struct.unpack(">I4s", data[8:16])
    assert kind == b"IHDR" and length == 13
    return struct.unpack(">IIBB", data[16:26])


class ArchiveRecords(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(ARCHIVE, "rb") as archive:
            cls.data = archive.read()
        cls.end, cls.records = read_records(cls.data)

    def test_holds_the_29_members_in_order_with_code_page_936_names(self):
        self.assertEqual(self.end["entries"], 29)
        self.assertEqual(self.end["disk_entries"], 29)
        self.assertEqual([r["name"] for r in self.records], [name.encode("gbk") for name, _, _ in MEMBERS])
        for record in self.records:
            self.assertEqual(record["local_name"], record["name"])

    def test_names_carry_no_utf8_flag_and_no_unicode_extra_field(self):
        for record in self.records:
            with self.subTest(name=record["name"].decode("gbk", "replace")):
                self.assertFalse(record["flags"] & UTF8_NAME_FLAG)
                self.assertFalse(record["local_flags"] & UTF8_NAME_FLAG)
                self.assertNotIn(UNICODE_PATH_EXTRA, extra_ids(record["extra"]) + extra_ids(record["local_extra"]))

    def test_every_member_is_a_deflated_unencrypted_file(self):
        for record in self.records:
            with self.subTest(name=record["name"].decode("gbk", "replace")):
                self.assertEqual(record["method"], DEFLATED)
                self.assertEqual(record["local_method"], DEFLATED)
                self.assertFalse(record["flags"] & ENCRYPTED_FLAG)
                self.assertFalse(record["name"].endswith(b"/"))
                self.assertFalse(record["external"] & FILE_ATTRIBUTE_DIRECTORY)
                self.assertEqual(record["local_signature"], 0x04034B50)

    def test_archive_and_members_have_no_comment(self):
        self.assertEqual(self.end["comment_length"], 0)
        self.assertEqual([r["comment_length"] for r in self.records], [0] * 29)

    def test_unzip_finds_no_error(self):
        result = subprocess.run(["unzip", "-tqq", ARCHIVE], capture_output=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_packing_again_gives_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as folder:
            again = os.path.join(folder, "again.zip")
            subprocess.run([sys.executable, PACK_SCRIPT, SKIN_DIR, again], check=True)
            with open(again, "rb") as archive:
                self.assertTrue(archive.read() == self.data, "packing the same skin gave other bytes")


class ArchiveContents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with zipfile.ZipFile(ARCHIVE, metadata_encoding="gbk") as archive:
            cls.bad_member = archive.testzip()
            cls.contents = {info.filename: archive.read(info) for info in archive.infolist()}

    def test_every_member_inflates_to_its_file_in_the_skin_folder(self):
        self.assertIsNone(self.bad_member)
        for name, _, _ in MEMBERS:
            with self.subTest(name=name), open(os.path.join(SKIN_DIR, name), "rb") as source:
                self.assertTrue(self.contents[name] == source.read(), "the member differs from the skin's file")

    def test_images_have_their_pixel_sizes_and_channels(self):
        colour_types = {"RGBA": 6, "RGB": 2}
        for name, size, mode in MEMBERS:
            if size is None:
                continue
            with self.subTest(name=name):
                width, height, depth, colour_type = png_header(self.contents[name])
                self.assertEqual((width, height), size)
                self.assertEqual(depth, 8)
                self.assertEqual(colour_type, colour_types[mode])


class Layout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with zipfile.ZipFile(ARCHIVE, metadata_encoding="gbk") as archive:
            cls.raw = archive.read("UIMain.xml")
            cls.members = [info.filename.lower() for info in archive.infolist()]
        cls.window = ElementTree.fromstring(cls.raw)
        cls.controls = [e for e in cls.window.iter() if e.tag not in ("Window", "Font")]

    def test_is_utf8_with_byte_order_mark_and_standalone_declaration(self):
        self.assertTrue(self.raw.startswith(
            b'\xef\xbb\xbf<?xml version="1.0" encoding="utf-8" standalone="yes"'), self.raw[:80])
        self.raw.decode("utf-8")

    def test_window_and_fonts(self):
        self.assertEqual(self.window.tag, "Window")
        self.assertEqual(self.window.attrib, {"size": "716,459", "caption": "0,0,0,600", "bktrans": "true"})
        fonts = [e.attrib for e in self.window.findall("Font")]
        self.assertEqual(fonts, [{"name": "微软雅黑", "size": size, "bold": "false", "italic": "false"}
                                 for size in ("16", "13", "12")])
        self.assertEqual([e.tag for e in self.window], ["Font", "Font", "Font", "VerticalLayout"])

    def test_controls_in_order_with_their_attributes(self):
        self.assertEqual([e.tag for e in self.controls], [row[0] for row in LAYOUT])
        self.assertEqual([e.tag for e in self.controls], [place["element"] for place in PLACES])
        self.assertEqual([e.get("name", "") for e in self.controls], [place["name"] for place in PLACES])
        for index, (element, row) in enumerate(zip(self.controls, LAYOUT)):
            with self.subTest(control=index + 1):
                expected = dict(row[1])
                if expected.get("text", "") is None:
                    expected["text"] = element.get("text")
                self.assertEqual(element.attrib, expected)

    def test_nesting_and_stacking_put_each_control_at_its_window_rectangle(self):
        parents = {child: parent for parent in self.window.iter() for child in parent}
        index = {element: i for i, element in enumerate(self.controls)}
        places = []
        for i, element in enumerate(self.controls):
            parent = parents[element]
            self.assertEqual(index.get(parent), PLACES[i]["parent"], "control %d has the wrong parent" % (i + 1))
            width, height = int(element.get("width")), int(element.get("height"))
            if parent.tag == "Window":
                origin = (0, 0)
            else:
                px, py = places[index[parent]][:2]
                if element.get("float") == "true":
                    x, y = (int(v) for v in element.get("pos").split(",")[:2])
                    origin = (px + x, py + y)
                else:
                    stacked = [c for c in parent if c.get("float") != "true"]
                    before = stacked[:stacked.index(element)]
                    if parent.tag == "VerticalLayout":
                        origin = (px, py + sum(int(c.get("height")) for c in before))
                    else:
                        origin = (px + sum(int(c.get("width")) for c in before), py)
            places.append(origin + (width, height))
        self.assertEqual(places, [place["rect"] for place in PLACES])

    def test_the_twelve_named_controls(self):
        named = {e.get("name"): e.tag for e in self.controls if e.get("name")}
        self.assertEqual(named, NAMED_CONTROLS)

    def test_every_image_named_by_the_layout_is_a_member(self):
        for element in self.controls:
            for attribute in ("bkimage", "normalimage", "hotimage", "pushedimage", "foreimage"):
                if element.get(attribute):
                    self.assertIn(element.get(attribute).lower(), self.members)

    def test_welcome_text_is_two_paragraphs_the_second_offset_by_24(self):
        text = next(e for e in self.controls if e.get("name") == "txtUpdate").get("text")
        match = re.fullmatch(r"<p>([^<>]+)</p><p><x 24>([^<>]+)</x></p>", text)
        self.assertIsNotNone(match, text)
        self.assertIn("魔兽世界", match.group(1))
        for word in ("社交", "队伍", "好友"):
            self.assertIn(word, match.group(2))
        self.assertIn(b"&lt;p&gt;", self.raw)
        self.assertIn(b"&lt;x 24&gt;", self.raw)


def main():
    global ARCHIVE, SKIN_DIR, PACK_SCRIPT
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    ARCHIVE, SKIN_DIR, PACK_SCRIPT = sys.argv[1:]
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()
