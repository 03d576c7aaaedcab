#!/usr/bin/python3
"""Checks that every function an executable imports, at start or on first use,
is exported by its DLL as Wine ships it, and that no import slot holds 0 in the
file: either way the first call of that function goes nowhere.

    check_import_names.py TRIPLE EXE...
"""

import glob
import os
import shutil
import subprocess
import sys

import pefile

SCN_MEM_EXECUTE = 0x20000000
WINE_ARCH = {"i686": "i386", "x86_64": "x86_64"}


def wine_dll_folder(triple):
    # The other architecture's folder may hold a stray DLL or two; Wine's own has kernel32.
    for folder in sorted(glob.glob("/usr/lib/*/wine/%s-windows" % WINE_ARCH.get(triple.split("-")[0], "?"))):
        if os.path.isfile(os.path.join(folder, "kernel32.dll")):
            return folder
    return None


class WineExports:
    def __init__(self, folder):
        self.folder = folder
        self.files = {name.lower(): os.path.join(folder, name) for name in os.listdir(folder)}
        self.cache = {}

    def get(self, dll):
        """(names, ordinals) the DLL exports, or a message why they are unknown."""
        dll = dll.lower()
        if dll not in self.cache:
            if dll not in self.files:
                self.cache[dll] = "%s is not in %s" % (dll, self.folder)
            else:
                try:
                    pe = pefile.PE(self.files[dll], fast_load=True)
                    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
                except (OSError, pefile.PEFormatError) as error:
                    self.cache[dll] = "%s cannot be read: %s" % (self.files[dll], error)
                    return self.cache[dll]
                symbols = pe.DIRECTORY_ENTRY_EXPORT.symbols if hasattr(pe, "DIRECTORY_ENTRY_EXPORT") else []
                # A forwarded export still has its name here, and the loader follows it.
                self.cache[dll] = ({s.name.decode() for s in symbols if s.name}, {s.ordinal for s in symbols})
        return self.cache[dll]


def stored_word(pe, rva, size):
    """The little-endian word the file holds at rva, or None when the file holds nothing there."""
    section = pe.get_section_by_rva(rva)
    if section is None or rva - section.VirtualAddress + size > section.SizeOfRawData:
        return None
    return int.from_bytes(pe.get_data(rva, size), "little")


def check(exe, triple, wine):
    name = os.path.basename(exe)
    try:
        pe = pefile.PE(exe, fast_load=True)
        pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
        nm = subprocess.run([triple + "-nm", exe], capture_output=True, text=True, check=True).stdout
    except (OSError, pefile.PEFormatError, subprocess.CalledProcessError) as error:
        print("%s: cannot be read: %s" % (exe, error))
        return [exe]
    base = pe.OPTIONAL_HEADER.ImageBase
    word = 8 if pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"] else 4
    by_ordinal = 1 << (8 * word - 1)
    symbols = [line.split() for line in nm.splitlines()]
    symbols = [(int(p[0], 16), p[1], p[2]) for p in symbols if len(p) == 3]
    problems, functions = [], []

    def need(dll, function, ordinal):
        functions.append((dll.lower(), function or ordinal))
        exports = wine.get(dll)
        if isinstance(exports, str):
            problems.append("%s: %s" % (name, exports))
        elif function is not None and function not in exports[0]:
            problems.append("%s: %s!%s is not exported by Wine's %s" % (name, dll, function, dll.lower()))
        elif function is None and ordinal not in exports[1]:
            problems.append("%s: %s!#%d is not exported by Wine's %s" % (name, dll, ordinal, dll.lower()))

    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        for imported in entry.imports:
            need(entry.dll.decode(), imported.name.decode() if imported.name else None, imported.ordinal)
    plain = len(functions)

    # GNU dlltool's delay-import libraries leave the data directory entry empty;
    # their descriptors are found by their symbols only.
    delay_slots = set()
    for va, _, symbol in symbols:
        if not symbol.startswith("__DELAY_IMPORT_DESCRIPTOR_"):
            continue
        fields = [stored_word(pe, va - base + 4 * i, 4) for i in range(8)]
        if None in fields or fields[0] != 1 or not fields[1]:
            problems.append("%s: %s is no RVA-based delay-import descriptor" % (name, symbol))
            continue
        dll = pe.get_string_at_rva(fields[1]).decode(errors="replace")
        iat, names = fields[3], fields[4]
        for i in range(4096):
            thunk = stored_word(pe, names + i * word, word)
            if not thunk:
                break
            if thunk & by_ordinal:
                function, ordinal = None, thunk & 0xFFFF
            else:
                function, ordinal = pe.get_string_at_rva(thunk + 2).decode(errors="replace"), None
            need(dll, function, ordinal)
            delay_slots.add(iat + i * word)
            stub = stored_word(pe, iat + i * word, word)
            section = pe.get_section_by_rva(stub - base) if stub else None
            if section is None or not section.Characteristics & SCN_MEM_EXECUTE:
                problems.append("%s: %s!%s is bound to address %s, not to its loading stub"
                                % (name, dll, function or "#%d" % ordinal, hex(stub) if stub else "0"))

    for va, kind, symbol in symbols:
        if kind in "Ii" and symbol.startswith("__imp_") and va - base not in delay_slots:
            if not stored_word(pe, va - base, word):
                problems.append("%s: the import slot %s is bound to address 0" % (name, symbol))

    problems = list(dict.fromkeys(problems))
    for problem in problems:
        print(problem)
    print("%s: %d functions from %d DLLs (%d loaded on first use), %s"
          % (name, len(functions), len({dll for dll, _ in functions}), len(functions) - plain,
             "%d problem%s" % (len(problems), "s"[:len(problems) > 1]) if problems else "all exported"))
    return problems


def main():
    if len(sys.argv) < 3 or sys.argv[1].split("-")[0] not in WINE_ARCH:
        print(__doc__, file=sys.stderr)
        return 2
    folder = wine_dll_folder(sys.argv[1])
    if folder is None:
        print("no Wine DLL folder /usr/lib/*/wine/%s-windows with kernel32.dll in it"
              % WINE_ARCH[sys.argv[1].split("-")[0]])
        return 1
    if shutil.which(sys.argv[1] + "-nm") is None:
        print("%s-nm is not installed: without it the DLLs loaded on first use cannot be found" % sys.argv[1])
        return 1
    wine = WineExports(folder)
    failed = [exe for exe in sys.argv[2:] if check(exe, sys.argv[1], wine)]
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
