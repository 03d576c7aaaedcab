#!/usr/bin/python3
"""Writes the toolkit tests' skins: small images and layouts zipped by
Info-ZIP with code page 936 member names (no UTF-8 flag), as the product's
skin is stored. Most images are RGBA PNGs, which the toolkit decodes itself;
the tiles are of kinds it leaves to GDI+.

usage: make_test_skin.py OUTPUT_FOLDER
"""
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

LAYOUT = """<?xml version="1.0" encoding="utf-8" standalone="yes"?>
<Window size="300,200" caption="0,0,0,150" bktrans="true">
  <Font name="微软雅黑" size="16" bold="false" italic="false" />
  <Font name="No Such Face Anywhere" size="13" bold="false" italic="false" />
  <VerticalLayout float="true" pos="0,0,0,0" width="300" height="200" bkimage="Back.png">
    <HorizontalLayout height="60">
      <Button name="btnOk" float="true" pos="10,5,0,0" width="40" height="20" normalimage="按钮.png" hotimage="按钮_on.png" pushedimage="按钮_down.png" textcolor="#FF000000" disabledtextcolor="#FFA7A6AA" align="center" />
      <Button name="btnNext" float="true" pos="10,35,0,0" width="40" height="20" normalimage="按钮.png" textcolor="#FF000000" disabledtextcolor="#FFA7A6AA" />
      <Label name="lblTitle" float="true" pos="60,5,0,0" width="200" height="30" text="标题标题" textcolor="#00FF0000" disabledtextcolor="#FFA7A6AA" font="0" textpadding="4,0,0,0" />
    </HorizontalLayout>
    <HorizontalLayout height="140">
      <VerticalLayout width="100">
        <Control name="ctlHalves" float="true" pos="5,5,0,0" width="50" height="20" bkimage="癆.PNG" />
        <Control name="ctlOther" float="true" pos="5,30,0,0" width="50" height="20" bkimage="癮.png" />
      </VerticalLayout>
      <VerticalLayout width="200">
        <Text name="txtInfo" float="true" pos="10,10,0,0" width="180" height="60" showhtml="true" font="1" textcolor="#FFFFFFFF" disabledtextcolor="#FFA7A6AA" textpadding="2,2,2,2" align="wrap" text="&lt;p&gt;Hi &lt;a http://127.0.0.1/one&gt;one&lt;/a&gt;&lt;/p&gt;&lt;p&gt;&lt;x 24&gt;&lt;a http://127.0.0.1/two&gt;two&lt;/a&gt;&lt;/p&gt;" />
        <Progress name="pbLoad" float="true" pos="10,100,0,0" width="100" height="10" bkimage="Trough.png" foreimage="Fill.png" min="0" max="100" value="0" hor="true" textcolor="#FF000000" disabledtextcolor="#FFA7A6AA" align="center" />
      </VerticalLayout>
    </HorizontalLayout>
  </VerticalLayout>
</Window>
"""


def solid(size, rgba):
    return Image.new("RGBA", size, rgba)


def images():
    back = solid((300, 200), (32, 48, 64, 255))
    # The top strip is see-through, as above the product's panel.
    back.paste(solid((300, 20), (0, 0, 0, 0)), (0, 0))
    halves = Image.new("RGBA", (4, 2))
    for x in range(4):
        for y in range(2):
            halves.putpixel((x, y), (0, 200, 0, 255) if x < 2 else (0, 0, 200, 255))
    return {
        "Back.png": back,
        "按钮.png": solid((40, 20), (200, 0, 0, 255)),
        "按钮_on.png": solid((40, 20), (0, 200, 0, 255)),
        "按钮_down.png": solid((40, 20), (0, 0, 200, 255)),
        "癆.png": halves,
        "癮.png": solid((3, 3), (200, 200, 0, 255)),
        # Its 2x copy, another colour, so that a test can tell which is drawn.
        "癮@2x.png": solid((6, 6), (200, 0, 200, 255)),
        "Trough.png": solid((50, 5), (128, 128, 128, 255)),
        "Fill.png": solid((20, 5), (0, 192, 0, 255)),
    }


# Four tiles: red, green / blue, yellow, the top row first.
TILES = [(200, 0, 0), (0, 200, 0), (0, 0, 200), (200, 200, 0)]


def gdiplus_images():
    """Images the toolkit's own PNG decoder declines, as bytes: a 24-bit BMP,
    stored bottom row first, and a palette PNG whose yellow is half
    transparent (a tRNS chunk)."""
    import io
    rgb = Image.new("RGB", (2, 2))
    rgb.putdata(TILES)
    bmp = io.BytesIO()
    rgb.save(bmp, format="BMP")
    palette = Image.new("P", (2, 2))
    palette.putpalette([channel for tile in TILES for channel in tile])
    palette.putdata([0, 1, 2, 3])
    png = io.BytesIO()
    palette.save(png, format="PNG", transparency=bytes([255, 255, 255, 128]))
    return {"Tiles.bmp": bmp.getvalue(), "Tiles8.png": png.getvalue()}


def write_zip(path, members):
    """members: name -> bytes; names are stored as code page 936 bytes."""
    folder = tempfile.mkdtemp()
    try:
        names = []
        for name, content in members.items():
            raw = name.encode("gbk")
            with open(os.path.join(os.fsencode(folder), raw), "wb") as f:
                f.write(content)
            names.append(raw)
        if os.path.exists(path):
            os.remove(path)
        env = dict(os.environ, LANG="C", LC_ALL="C")
        subprocess.run([b"zip", b"-X", b"-q", b"-9", os.fsencode(path)] + names,
                       cwd=folder, env=env, check=True)
    finally:
        shutil.rmtree(folder)


def png_bytes(image):
    import io
    out = io.BytesIO()
    image.save(out, format="PNG")
    return out.getvalue()


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    layout = b"\xef\xbb\xbf" + LAYOUT.encode("utf-8")
    members = {name: png_bytes(image) for name, image in images().items()}
    members.update(gdiplus_images())
    members["Test.xml"] = layout
    write_zip(os.path.join(out, "test_skin.zip"), members)
    write_zip(os.path.join(out, "no_layout.zip"), {"Back.png": members["Back.png"]})
    write_zip(os.path.join(out, "bad_layout.zip"),
              {"Test.xml": layout[: len(layout) // 2], "Back.png": members["Back.png"]})
    with open(os.path.join(out, "not_a_zip.zip"), "wb") as f:
        f.write(b"PK\x03\x04 this is no archive" * 10)


if __name__ == "__main__":
    main()
