"""What the skin must hold, read from skin_facts.json, the one record of the
skin's facts that the Python checks read and the C++ tests are generated from
(tests/skin/SkinFacts.cmake).

MEMBERS: member names in archive order with their pixel sizes and channels;
None for the layout file. RGB marks the images drawn without an alpha channel
(closebtn and minbtn are opaque).
NAMED_CONTROLS: the controls that the program addresses by name, with their
element types.
PLACES: every element of the layout in document order: its path of child
numbers from the root, its element, its name, its window rectangle
(left, top, width, height) and the parent's index in PLACES.
IMAGES_SHOWN: the images the form draws while the mouse is elsewhere, with
their window rectangles.
"""
import json
import os

RGBA, RGB = "RGBA", "RGB"

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "skin_facts.json"),
          encoding="utf-8") as _facts_file:
    _FACTS = json.load(_facts_file)

MEMBERS = [(m["name"], tuple(m["size"]) if m["size"] else None, m["channels"])
           for m in _FACTS["members"]]
NAMED_CONTROLS = dict(_FACTS["named_controls"])

_paths = [tuple(place["path"]) for place in _FACTS["places"]]
PLACES = [{"path": path, "element": place["element"], "name": place["name"],
           "rect": tuple(place["rect"]),
           "parent": _paths.index(path[:-1]) if path else None}
          for path, place in zip(_paths, _FACTS["places"])]
IMAGES_SHOWN = [(place["image"], tuple(place["rect"]))
                for place in _FACTS["places"] if "image" in place]
