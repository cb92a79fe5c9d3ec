#!/usr/bin/env python3
"""Only the file layer's fence changes the host's files, checked on the objects.

base/forbidden.h stops the raw calls at compile time, but a call can hide
behind a name no macro can take (std::filesystem::remove, a namespace
alias). The compiled objects cannot hide it: every object built from src/
is read with nm, and one that calls a function changing the host's files
fails unless its source is an owner (ZAV_OWNS_HOST_WRITES in a
CMakeLists.txt of src/).
"""
import argparse
import os
import re
import subprocess
import sys

# The C library's calls that change a name, a mode or a time.
LIBC = {"rename", "renameat", "renameat2", "unlink", "unlinkat", "rmdir", "mkdir", "mkdirat",
        "chmod", "fchmodat", "utimensat", "utimes", "utime", "creat", "creat64", "mkfifo",
        "mknod", "mknodat", "symlink", "symlinkat", "link", "linkat", "truncate", "truncate64",
        "remove", "lchown", "chown", "fchownat"}
# std::filesystem's (a setting last_write_time takes a time as its second argument).
FILESYSTEM = re.compile(
    r"std::filesystem::(remove|remove_all|rename|copy|copy_file|copy_symlink|create_directory|"
    r"create_directories|create_directory_symlink|create_hard_link|create_symlink|permissions|"
    r"resize_file)\(|std::filesystem::last_write_time\([^,()]*,\s*std::chrono")
OWNERS = re.compile(r"set_source_files_properties\(([^)]*?)PROPERTIES[^)]*ZAV_OWNS_HOST_WRITES",
                    re.S)


def owners(src):
    names = set()
    for root, _, files in os.walk(src):
        if "CMakeLists.txt" in files:
            with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
                for m in OWNERS.finditer(f.read()):
                    names.update(os.path.join(root, n) for n in m.group(1).split())
    return names


def objects(build_src):
    for root, _, files in os.walk(build_src):
        for name in sorted(files):
            if name.endswith(".o"):
                yield os.path.join(root, name)


def source_of(obj, src, build_src):
    # build/src/<folder>/CMakeFiles/<target>.dir/<file>.cpp.o -> src/<folder>/<file>.cpp
    rel = os.path.relpath(obj, build_src)
    folder = rel.split("/CMakeFiles/")[0]
    inner = rel.split(".dir/", 1)[1][: -len(".o")]
    return os.path.normpath(os.path.join(src, folder, inner))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--src", required=True)
    p.add_argument("--build", required=True, help="the build's src/ folder")
    a = p.parse_args()
    allowed = {os.path.normpath(n) for n in owners(a.src)}
    errors, seen = [], 0
    for obj in objects(a.build):
        seen += 1
        source = source_of(obj, a.src, a.build)
        if source in allowed:
            continue
        out = subprocess.run(["nm", "-C", "--undefined-only", obj], capture_output=True,
                             text=True, check=True).stdout
        for line in out.splitlines():
            symbol = line.split(None, 1)[-1].strip()
            bare = symbol.split("@")[0]
            if bare in LIBC or FILESYSTEM.search(symbol):
                errors.append(f"{os.path.relpath(source, os.path.dirname(a.src))}: calls {symbol}; "
                              "change host files through files/host_open.h")
    if seen == 0:
        errors.append(f"no objects under {a.build}: build first")
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
