#!/usr/bin/env python3
"""The tree's layering, checked on the sources themselves.

The layers of src/ are given lowest first (the top CMakeLists.txt's
ZAV_LAYERS). A file may include headers of its own layer and of layers
below it; an include that runs up the order fails with its file and line.
Inside src/platform, the backends in sdl/ and null/ are reached only
through the interface: nothing outside a backend's folder includes it.
README's "Layout" must list every folder of src/, in the same order, once.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
BACKENDS = ("platform/sdl/", "platform/null/")


def check_includes(src, layers):
    errors = []
    rank = {name: i for i, name in enumerate(layers)}
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".inc")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            own = rel.split("/")[0]
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    where = f"src/{rel}:{number}"
                    if target.startswith("../") or "/../" in target:
                        errors.append(f"{where}: includes \"{target}\" by a relative path; "
                                      "name the folder from src/")
                        continue
                    if "/" not in target:
                        continue  # its own folder's header, or a generated one
                    layer = target.split("/")[0]
                    if layer not in rank:
                        continue  # a library's header, not one of ours
                    if own not in rank:
                        errors.append(f"{where}: src/{own} is not a layer")
                        continue
                    if rank[layer] > rank[own]:
                        errors.append(f"{where}: src/{own} includes \"{target}\" from "
                                      f"src/{layer}, which lies above it")
                    for backend in BACKENDS:
                        if target.startswith(backend) and not rel.startswith(backend):
                            errors.append(f"{where}: includes \"{target}\" from outside "
                                          f"{backend}; use the platform interface")
    return errors


def check_readme(readme, src, layers):
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"^## Layout\n(.*?)(?=^## |\Z)", text, re.S | re.M)
    if not m:
        return ["README.md: no \"## Layout\" section"]
    errors = []
    listed = []
    previous_blank = True
    in_block = False
    for line in m.group(1).split("\n"):
        if not line.strip():
            previous_blank = True
            continue
        entry = re.match(r"^    (\S+/)\s", line + " ")
        if entry:
            in_block = True
            folder = entry.group(1)
            if folder.startswith("src/"):
                listed.append(folder[4:-1])
            if not os.path.isdir(os.path.join(os.path.dirname(readme), folder)):
                errors.append(f"README.md Layout: {folder} is not a folder of the tree")
        elif in_block and line.startswith("     "):
            if previous_blank:
                errors.append(f"README.md Layout: a line without a folder: {line.strip()!r}")
        elif in_block:
            in_block = False
        previous_blank = False
    folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    for d in folders:
        if listed.count(d) == 0:
            errors.append(f"README.md Layout: src/{d}/ is missing")
        elif listed.count(d) > 1:
            errors.append(f"README.md Layout: src/{d}/ is listed {listed.count(d)} times")
    for d in listed:
        if d not in folders:
            errors.append(f"README.md Layout: src/{d}/ does not exist")
    if sorted(layers) != folders:
        errors.append(f"the layer list {layers} does not name the folders of src/ {folders}")
    unique = [d for i, d in enumerate(listed) if d not in listed[:i]]
    if unique != [d for d in layers if d in unique]:
        errors.append("README.md Layout: the folders are not in the layers' order "
                      + " ".join(layers))
    return errors


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--src", required=True)
    p.add_argument("--readme", required=True)
    p.add_argument("--layers", required=True, help="the layers, lowest first, ';' or ' ' apart")
    a = p.parse_args()
    layers = [x for x in re.split(r"[; ]+", a.layers) if x]
    errors = check_includes(a.src, layers) + check_readme(a.readme, a.src, layers)
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
