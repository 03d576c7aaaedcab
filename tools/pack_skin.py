#!/usr/bin/python3
"""Packs skin/ into the skin archive that the executable carries as a resource.

    /usr/bin/python3 tools/pack_skin.py SKIN_DIR OUTPUT_ZIP [--damaged]

The window toolkit reads the archive with the system's ANSI code page, so the
member names are written as code page 936 bytes without the UTF-8 name flag.
Every member is deflated and stamped with one fixed time, so the same skin
always packs to the same bytes.

--damaged writes the first half of the archive only, without its central
directory: the archive of the test build that must fail to load its skin.
"""

import os
import sys
import zipfile

MEMBERS = [
    "bg.png",
    "home.png",
    "home_down.png",
    "home_on.png",
    "loading_框.png",
    "UIMain.xml",
    "关闭窗口_on.png",
    "关闭窗口（down）.png",
    "启动.png",
    "启动_down.png",
    "启动_禁用.png",
    "安装.png",
    "安装_down.png",
    "安装_on.png",
    "安装_图标.png",
    "安装目录_框.png",
    "插件信息_框.png",
    "更改路径.png",
    "更改路径_down.png",
    "更改路径_on.png",
    "最小化_on.png",
    "最小化（down）.png",
    "论坛.png",
    "论坛_down.png",
    "论坛_on.png",
    "进度条_绿色.png",
    "Lodestar.png",
    "Lodestar_down.png",
    "Lodestar_on.png",
]

MEMBER_TIME = (2026, 1, 1, 0, 0, 0)
MSDOS = 0
FILE_ATTRIBUTE_ARCHIVE = 0x20


class AnsiNamedMember(zipfile.ZipInfo):
    """A member whose name is stored as code page 936 bytes with no UTF-8 flag.

    zipfile on its own writes every non-ASCII name as UTF-8 and sets the flag,
    which a reader working in the ANSI code page would not match.
    """

    def _encodeFilenameFlags(self):
        return self.filename.encode("gbk"), self.flag_bits & ~0x800


def pack(skin_dir, output):
    with zipfile.ZipFile(output, "w") as archive:
        for name in MEMBERS:
            with open(os.path.join(skin_dir, name), "rb") as source:
                data = source.read()
            member = AnsiNamedMember(name, date_time=MEMBER_TIME)
            member.create_system = MSDOS
            member.external_attr = FILE_ATTRIBUTE_ARCHIVE
            member.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(member, data, compresslevel=9)


def main(argv):
    if len(argv) not in (3, 4) or (len(argv) == 4 and argv[3] != "--damaged"):
        sys.stderr.write(__doc__)
        return 2
    skin_dir, output = argv[1], argv[2]
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    partial = output + ".part"
    pack(skin_dir, partial)
    if len(argv) == 4:
        with open(partial, "rb") as whole:
            data = whole.read()
        with open(partial, "wb") as half:
            half.write(data[: len(data) // 2])
    os.replace(partial, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
