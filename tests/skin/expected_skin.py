"""What the skin must hold: member names in archive order with their pixel sizes.

None stands for the layout file. RGB marks the images drawn without an alpha
channel (closebtn and minbtn are opaque).
"""

RGBA, RGB = "RGBA", "RGB"

MEMBERS = [
    ("bg.png", (716, 459), RGBA),
    ("home.png", (102, 125), RGBA),
    ("home_down.png", (102, 125), RGBA),
    ("home_on.png", (100, 122), RGBA),
    ("loading_框.png", (308, 15), RGBA),
    ("UIMain.xml", None, None),
    ("关闭窗口_on.png", (14, 14), RGB),
    ("关闭窗口（down）.png", (14, 14), RGB),
    ("启动.png", (121, 42), RGBA),
    ("启动_down.png", (121, 42), RGBA),
    ("启动_禁用.png", (121, 42), RGBA),
    ("安装.png", (121, 42), RGBA),
    ("安装_down.png", (121, 42), RGBA),
    ("安装_on.png", (121, 42), RGBA),
    ("安装_图标.png", (138, 22), RGBA),
    ("安装目录_框.png", (340, 27), RGBA),
    ("插件信息_框.png", (454, 71), RGBA),
    ("更改路径.png", (104, 23), RGBA),
    ("更改路径_down.png", (104, 23), RGBA),
    ("更改路径_on.png", (104, 23), RGBA),
    ("最小化_on.png", (15, 15), RGB),
    ("最小化（down）.png", (15, 15), RGB),
    ("论坛.png", (87, 31), RGBA),
    ("论坛_down.png", (87, 31), RGBA),
    ("论坛_on.png", (87, 31), RGBA),
    ("进度条_绿色.png", (241, 13), RGBA),
    ("Lodestar.png", (85, 30), RGBA),
    ("Lodestar_down.png", (85, 30), RGBA),
    ("Lodestar_on.png", (85, 30), RGBA),
]

# The controls that the program addresses by name, with their element types.
NAMED_CONTROLS = {
    "btnHomepage": "Button",
    "btnBattleNet": "Button",
    "btnBBS": "Button",
    "closebtn": "Button",
    "minbtn": "Button",
    "btnSelectWowPath": "Button",
    "btnLaunch": "Button",
    "lblVersion": "Label",
    "lblWoWPath": "Label",
    "txtUpdate": "Text",
    "pbDownload": "Progress",
    "lblTips": "Label",
}
