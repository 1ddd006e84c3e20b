#!/usr/bin/python3
"""Fails when a file includes a module its own module does not depend on.

Every target sees all of src/ as an include folder, so a wrong include would compile; this check
holds the includes to the dependencies each module's CMakeLists.txt declares. A module is a
folder under src/ (nested ones such as src/ui/theme too) or the launcher/ folder whose
CMakeLists.txt defines a sorvik_ library. A file under src/<m>/ or tests/<m>/ may include
"<x>/..." when x is m itself or a module m depends on, directly or through others; a file
belongs to the deepest module folder it lies in. Dependencies are the sorvik_<x> names in that
CMakeLists.txt's sorvik_module(...), add_library(...) and target_link_libraries(...) calls. Includes whose first folder is not a
module (system headers, "support/testing.hpp") are not looked at. The headless frame runner
(ui/headless) is a test tool: a test of any window module may include it.

Usage: check_includes.py [ROOT]   (ROOT defaults to the folder above this script)
"""

import pathlib
import re
import sys

SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".cc", ".hh", ".ipp"}
CALL_RE = re.compile(r"\b(sorvik_module|add_library|target_link_libraries)\s*\(([^)]*)\)", re.S)
OWN_RE = re.compile(r"\b(?:sorvik_module\s*\(\s*(\w+)|add_library\s*\(\s*sorvik_(\w+))")
NAME_RE = re.compile(r"\bsorvik_(\w+)")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')
# Modules every test may use besides its own module's dependencies (with theirs).
TEST_TOOLS = ("ui/headless",)


def find_modules(root):
    """Module folder (relative, e.g. "util", "ui/theme", "launcher") -> (target name, CMakeLists)."""
    modules = {}
    candidates = [p for p in (root / "src").rglob("CMakeLists.txt")]
    candidates.append(root / "launcher" / "CMakeLists.txt")
    for cmake in candidates:
        if not cmake.exists():
            continue
        text = re.sub(r"#[^\n]*", "", cmake.read_text(encoding="utf-8"))
        own = OWN_RE.search(text)
        if not own:
            continue
        folder = cmake.parent.relative_to(root / "src" if cmake.parent != root / "launcher" else root)
        modules[folder.as_posix()] = (own.group(1) or own.group(2), text)
    return modules


def module_of(path_text, folders):
    """The longest module folder that `path_text` lies in, or None."""
    best = None
    for folder in folders:
        if path_text == folder or path_text.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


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
    modules = find_modules(root)
    by_target = {target: folder for folder, (target, _) in modules.items()}
    direct = {}
    for folder, (target, text) in modules.items():
        deps = set()
        for _, args in CALL_RE.findall(text):
            for name in NAME_RE.findall(args):
                if name in by_target and name != target:
                    deps.add(by_target[name])
        direct[folder] = deps
    allowed = {m: closure(m, direct) for m in modules}
    folders = sorted(modules)

    problems = []
    homes = [("src", root / "src"), ("tests", root / "tests"), ("launcher", root)]
    for kind, base in homes:
        for folder in folders:
            start = base / folder
            if kind == "launcher" and folder != "launcher":
                continue
            if not start.is_dir():
                continue
            for path in sorted(start.rglob("*")):
                if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                    continue
                # A file in a nested module's folder belongs to that module, not to this one.
                own = module_of(path.parent.relative_to(base).as_posix(), folders)
                if own != folder:
                    continue
                lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
                for number, line in enumerate(lines, 1):
                    match = INCLUDE_RE.match(line)
                    if not match:
                        continue
                    target = module_of(match.group(1), folders)
                    usable = set(allowed[folder])
                    if kind == "tests" and folder.startswith("ui/"):
                        for tool in TEST_TOOLS:
                            usable |= allowed.get(tool, set())
                    if target is not None and target not in usable:
                        problems.append(
                            f"{path.relative_to(root)}:{number}: includes \"{match.group(1)}\" but module "
                            f"{folder} does not depend on sorvik_{modules[target][0]}")

    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"check_includes: {len(problems)} include(s) outside the declared dependencies", file=sys.stderr)
        return 1
    print(f"check_includes: {len(modules)} modules, includes follow the declared dependencies")
    return 0


if __name__ == "__main__":
    sys.exit(main())
