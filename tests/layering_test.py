#!/usr/bin/env python3
"""The source's layers depend one way: catalogue/ on nothing else, audio/ (with
its folder per format) on the catalogue, cli/ on both; no header of cli/ is included by a file it
includes in turn; and only the platform twins (*_posix.cpp, *_windows.cpp
and their headers) test the system with #if.

usage: layering_test.py SOURCE_DIR
"""
import os
import re
import sys

LAYERS = ["catalogue", "audio", "cli"]  # each may include only those before it and itself
TWIN = re.compile(r"_(posix|windows)\.(cpp|h)$")


def main():
    root = sys.argv[1]
    includes = {}
    failures = []
    for layer in LAYERS:
        # A layer's files, those of its folders too (audio/flac/, audio/wav/, ...).
        names = sorted(os.path.relpath(os.path.join(folder, f), os.path.join(root, layer)).replace(os.sep, "/")
                       for folder, _, files in os.walk(os.path.join(root, layer)) for f in files)
        for name in names:
            path = f"{layer}/{name}"
            with open(os.path.join(root, path), encoding="utf-8") as f:
                text = f.read()
            includes[path] = re.findall(r'^#include "([^"]+)"', text, re.M)
            allowed = LAYERS[:LAYERS.index(layer) + 1]
            for inc in includes[path]:
                if inc.split("/")[0] not in allowed:
                    failures.append(f"{path} includes {inc}, a layer above its own")
            if not TWIN.search(name) and re.search(r"^\s*#\s*if", text, re.M):
                failures.append(f"{path} is shared by every platform but tests the system with #if")
    # A module is a header with its sources, twins included; no module may
    # reach itself through the modules it includes.
    def module(path):
        return TWIN.sub("", re.sub(r"\.(cpp|h)$", "", path))
    uses = {}
    for path, incs in includes.items():
        uses.setdefault(module(path), set()).update(module(i) for i in incs if module(i) != module(path))

    def reaches(start, goal, seen):
        for m in uses.get(start, ()):
            if m == goal or (m not in seen and (seen.add(m) or reaches(m, goal, seen))):
                return True
        return False
    for m in sorted(uses):
        if reaches(m, m, set()):
            failures.append(f"{m} reaches itself through the modules it includes")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
