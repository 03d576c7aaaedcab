"""Deltas: what an updater that has an earlier release installed downloads
instead of the whole package (tools/publish --previous).

A delta is a ZIP archive of stored members, so that the updater's own ZIP
reader reads it: INDEX_MEMBER, then one member for each file that is not
unchanged. The index is text, zstd-compressed (its digests are most of a
delta from a release a week old), one line per file of the new package after
a header line:

    HOW SIZE SHA256 BASE_SHA256 MEMBER NAME

HOW is "same" (the base file's bytes as they are), "patch" (zstd's
patch-from against the base file: the base as a prefix, long-distance
matching) or "whole" (the file zstd-compressed on its own); SIZE and SHA256
are the new file's; BASE_SHA256 is the digest of the installed file at the
same NAME that a patch is made from ("-" for same, whose base has the file's
own SHA256, and for whole); MEMBER names the
archive member ("-" for same); NAME, last so that it may hold spaces, is the
file's name in the package. A line format needs no JSON reader in the
install, which reads nothing else of the kind: the index is trusted through
the delta's digest in the signed manifest.

Every line ends with a line feed; the same inputs always give the same bytes.
"""
import concurrent.futures
import hashlib
import io
import os
import subprocess
import tempfile
import zipfile

INDEX_MEMBER = "index.zst"
INDEX_HEADER = b"Lodestar delta 1"
# The updater patches no larger file (update/install/delta_index.h): a larger
# one, or one whose base is, comes whole.
LARGEST_PATCHED_FILE = 64 * 1024 * 1024
LEVEL = "-19"
FIXED_DATE = (1980, 1, 1, 0, 0, 0)
REGULAR_FILE_MODE = 0o100644


class DeltaError(Exception):
    """zstd is missing or failed; the message says which."""


def package_files(path):
    """{name: bytes} of every file entry of a package as published."""
    with zipfile.ZipFile(path) as package:
        return {info.filename: package.read(info) for info in package.infolist()
                if not info.is_dir()}


def zstd(work, source, base=None):
    """The zstd frame of the file at source, against base (a file) when given."""
    command = ["zstd", "-q", LEVEL, "--single-thread", "-c"]
    if base is not None:
        # The command line turns on long-distance matching for a patch by itself
        # wherever the file needs it.
        command.append("--patch-from=" + base)
    try:
        done = subprocess.run(command + [source], cwd=work, capture_output=True)
    except FileNotFoundError:
        raise DeltaError("zstd is not installed (tools/setup installs it)") from None
    if done.returncode != 0:
        raise DeltaError(f"zstd failed on {source}: {done.stderr.decode(errors='replace')}")
    return done.stdout


def made(work, number, name, data, base):
    """(how, member bytes) for one changed or added file."""
    source = os.path.join(work, f"{number}.new")
    with open(source, "wb") as f:
        f.write(data)
    whole = zstd(work, source)
    if base is None or max(len(data), len(base)) > LARGEST_PATCHED_FILE:
        return "whole", whole
    reference = os.path.join(work, f"{number}.base")
    with open(reference, "wb") as f:
        f.write(base)
    patch = zstd(work, source, reference)
    return ("patch", patch) if len(patch) < len(whole) else ("whole", whole)


def delta_bytes(base_files, new_files):
    """The delta that builds new_files ([(name, bytes)] in package order) from
    an installed copy of base_files ({name: bytes})."""
    def sha256(data):
        return hashlib.sha256(data).hexdigest()

    for name, _ in new_files:
        if any(ord(c) < 0x20 for c in name):
            raise DeltaError(f"the file name {name!r} holds a control character")
    changed = [(number, name, data, base_files.get(name))
               for number, (name, data) in enumerate(new_files)
               if base_files.get(name) != data]
    with tempfile.TemporaryDirectory(prefix="lodestar-delta-") as work:
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
            results = dict(zip((number for number, _, _, _ in changed),
                               pool.map(lambda c: made(work, *c), changed)))

    lines = [INDEX_HEADER]
    members = []
    for number, (name, data) in enumerate(new_files):
        base = base_files.get(name)
        if number not in results:
            how, base_digest, member = "same", "-", "-"
        else:
            how, body = results[number]
            member = f"{number}.zst"
            members.append((member, body))
            base_digest = sha256(base) if how == "patch" else "-"
        lines.append(b"%s %d %s %s %s %s" % (how.encode(), len(data), sha256(data).encode(),
                                             base_digest.encode(), member.encode(),
                                             name.encode("utf-8")))
    with tempfile.TemporaryDirectory(prefix="lodestar-delta-") as work:
        index = os.path.join(work, "index")
        with open(index, "wb") as f:
            f.write(b"\n".join(lines) + b"\n")
        members.insert(0, (INDEX_MEMBER, zstd(work, index)))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as delta:
        for member, body in members:
            info = zipfile.ZipInfo(member, FIXED_DATE)
            info.create_system = 3
            info.external_attr = REGULAR_FILE_MODE << 16
            delta.writestr(info, body)
    return out.getvalue()
