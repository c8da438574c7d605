#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a higher layer.

Layers, lowest first: platform <- store <- privacy, content <- net <- sync <- app <- ai, mcp, tui, gui.
Areas on one rank (privacy and content; ai, mcp, tui and gui) do not include each other. The session
contracts in src/sync/session/ sit between content and net: the network clients implement them, so net may
include them, and they may include nothing above content. Files directly in src/ (the entry point) may
include anything. Usage: scripts/check-layers.py [source root]
"""
import pathlib
import re
import sys

RANKS = {
    "platform": 0,
    "store": 1,
    "privacy": 2,
    "content": 2,
    "sync/session": 3,
    "net": 4,
    "sync": 5,
    "app": 6,
    "ai": 7,
    "mcp": 7,
    "tui": 7,
    "gui": 7,
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".ipp", ".inc"}


def layer_of(path):
    """The layer a path relative to src/ belongs to, or None for a path outside every area."""
    parts = pathlib.PurePosixPath(path).parts
    if len(parts) < 2:
        return None
    if parts[0] == "sync" and len(parts) > 2 and parts[1] == "session":
        return "sync/session"
    return parts[0]


def may_include(source_layer, header_layer):
    if source_layer == header_layer:
        return True
    return RANKS[header_layer] < RANKS[source_layer]


def violations(src):
    found = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
            continue
        relative = file.relative_to(src).as_posix()
        source_layer = layer_of(relative)
        if source_layer is None:
            continue
        if source_layer not in RANKS:
            found.append(f"src/{relative}: area '{source_layer}' has no place in the layer order")
            continue
        for number, line in enumerate(file.read_text(encoding="utf-8").splitlines(), start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            header = match.group(1)
            header_layer = layer_of(header)
            # A bare name ("build_info.h") is a generated header beside the sources.
            if header_layer is None:
                continue
            if header_layer not in RANKS:
                found.append(f"src/{relative}:{number}: includes \"{header}\" from an area outside the layer order")
            elif not may_include(source_layer, header_layer):
                found.append(f"src/{relative}:{number}: {source_layer} includes \"{header}\" of layer {header_layer}")
    return found


def main():
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    src = root / "src"
    if not src.is_dir():
        print(f"check-layers: no folder {src}", file=sys.stderr)
        return 2
    found = violations(src)
    for line in found:
        print(line, file=sys.stderr)
    if found:
        print(f"check-layers: {len(found)} include(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
