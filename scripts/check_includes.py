#!/usr/bin/python3
"""Fails when a file includes a module its own module does not depend on.

Every target sees all of src/ as an include folder, so a wrong include would compile; this check
holds the includes to the dependencies each src/<module>/CMakeLists.txt declares. A file under
src/<m>/ or tests/<m>/ may include "<x>/..." when x is m itself or a module m depends on,
directly or through others. Dependencies are the sorvik_<x> names in that CMakeLists.txt's
sorvik_module(...) and target_link_libraries(...) calls. Includes whose first folder is not a
module (system headers, "support/testing.hpp") are not looked at.

Usage: check_includes.py [ROOT]   (ROOT defaults to the folder above this script)
"""

import pathlib
import re
import sys

SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".cc", ".hh", ".ipp"}
CALL_RE = re.compile(r"\b(sorvik_module|target_link_libraries)\s*\(([^)]*)\)", re.S)
NAME_RE = re.compile(r"\bsorvik_(\w+)")
# The project's own headers are included with quotes; angle brackets are for system and library
# headers, whose folders may share a module's name.
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]*"')


def declared_deps(cmake_file, modules):
    text = re.sub(r"#[^\n]*", "", cmake_file.read_text(encoding="utf-8"))
    deps = set()
    for _, args in CALL_RE.findall(text):
        for name in NAME_RE.findall(args):
            if name in modules:
                deps.add(name)
    return deps


def closure(module, direct):
    seen, stack = set(), [module]
    while stack:
        m = stack.pop()
        if m in seen:
            continue
        seen.add(m)
        stack.extend(direct.get(m, ()))
    return seen


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    src = root / "src"
    modules = {d.name for d in src.iterdir() if d.is_dir() and (d / "CMakeLists.txt").exists()}
    direct = {m: declared_deps(src / m / "CMakeLists.txt", modules) - {m} for m in modules}
    allowed = {m: closure(m, direct) for m in modules}

    problems = []
    for top in ("src", "tests"):
        for module in sorted(modules):
            folder = root / top / module
            if not folder.is_dir():
                continue
            for path in sorted(folder.rglob("*")):
                if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                    continue
                lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
                for number, line in enumerate(lines, 1):
                    match = INCLUDE_RE.match(line)
                    if not match:
                        continue
                    target = match.group(1)
                    if target in modules and target not in allowed[module]:
                        problems.append(
                            f"{path.relative_to(root)}:{number}: includes \"{target}/...\" but module "
                            f"{module} does not depend on sorvik_{target}")

    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"check_includes: {len(problems)} include(s) outside the declared dependencies", file=sys.stderr)
        return 1
    print(f"check_includes: {len(modules)} modules, includes follow the declared dependencies")
    return 0


if __name__ == "__main__":
    sys.exit(main())
