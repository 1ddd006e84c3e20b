#!/usr/bin/python3
"""Fails when the modules' dependencies or a file's includes break the layering rules.

A module is a folder under src/ (nested ones such as src/ui/theme too) or the launcher/ folder
whose CMakeLists.txt defines a sorvik_ library. Its dependencies are the sorvik_<x> names in that
CMakeLists.txt's sorvik_module(...), add_library(...) and target_link_libraries(...) calls. The
rules, each reported with the file that breaks it:

- Order: every module of src/ has its place in SORVIK_MODULES of the top CMakeLists.txt, or lies
  inside a folder that has one (src/audio/pulse takes src/audio's place); it depends only on
  modules of an earlier place, or on modules that share its place. The launcher sits above all.
- No cycles: neither between modules nor between top-level folders of src/ (a module nested in
  one folder that a module of another folder uses, while that folder uses the first one).
- Includes: every target sees all of src/ as an include folder, so a wrong include would
  compile. A file under src/<m>/ or tests/<m>/ may include "<x>/..." when x is m itself or a
  module m depends on, directly or through others; a file belongs to the deepest module folder
  it lies in. A file under bench/<m>/ may also include what bench/<m>/CMakeLists.txt links. Includes whose first folder is not a module (system headers,
  "support/testing.hpp") are not looked at.
- Test tools: the headless frame runner (ui/headless) is a test tool: a test of any window
  module may include it.
- Privacy: a header under a module's detail/ folder is included only by that module's own files
  (its sources, tests and benchmarks).
- Screens: the window's screen modules (SCREEN_MODULES) draw and hand their changes back as
  requests, which the window applies; their sources do not include the store's writers
  (WRITER_HEADERS). Their tests may, to set up what a screen shows.

Usage: check_includes.py [ROOT]   (ROOT defaults to the folder above this script)
"""

import collections
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".cc", ".hh", ".ipp"}
CALL_RE = re.compile(r"\b(sorvik_module|add_library|target_link_libraries)\s*\(([^)]*)\)", re.S)
OWN_RE = re.compile(r"\b(?:sorvik_module\s*\(\s*(\w+)|add_library\s*\(\s*sorvik_(\w+))")
NAME_RE = re.compile(r"\bsorvik_(\w+)")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')
ORDER_RE = re.compile(r"\bset\s*\(\s*SORVIK_MODULES\b([^)]*)\)", re.S)
LAUNCHER = "launcher"


def without_comments(text):
    return re.sub(r"#[^\n]*", "", text)
# Modules every test may use besides its own module's dependencies (with theirs).
TEST_TOOLS = ("ui/headless",)
# The window's screens, and the headers whose functions change stored records.
SCREEN_MODULES = ("ui/meetings", "ui/projects", "ui/settings", "ui/setup", "ui/onboarding", "ui/feedback", "ui/updates")
WRITER_HEADERS = ("meeting/update.hpp",)


def find_modules(root):
    """Module folder (relative, e.g. "util", "ui/theme", "launcher") -> (target name, CMakeLists text)."""
    modules = {}
    candidates = [p for p in (root / "src").rglob("CMakeLists.txt")]
    candidates.append(root / LAUNCHER / "CMakeLists.txt")
    for cmake in candidates:
        if not cmake.exists():
            continue
        text = without_comments(cmake.read_text(encoding="utf-8"))
        own = OWN_RE.search(text)
        if not own:
            continue
        folder = cmake.parent.relative_to(root / "src" if cmake.parent != root / LAUNCHER else root)
        modules[folder.as_posix()] = (own.group(1) or own.group(2), text)
    return modules


def module_order(root):
    """The folders of SORVIK_MODULES in the top CMakeLists.txt, lowest first."""
    text = without_comments((root / "CMakeLists.txt").read_text(encoding="utf-8"))
    match = ORDER_RE.search(text)
    return match.group(1).split() if match else []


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


def cycles(graph):
    """The strongly connected parts of `graph` (node -> set of nodes) with more than one node,
    each as a sorted list, found with Tarjan's algorithm (iteratively: no recursion limit)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph.get(start, ()))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                part = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    part.append(member)
                    if member == node:
                        break
                if len(part) > 1:
                    found.append(sorted(part))
    return found


def cycle_path(part, graph):
    """The shortest closed walk from the first member of a cycle back to it, for the message."""
    members = set(part)
    start = part[0]
    previous = {start: None}
    queue = collections.deque([start])
    while queue:
        node = queue.popleft()
        for child in sorted(graph.get(node, ())):
            if child not in members:
                continue
            if child == start:
                walk = [node]
                while previous[walk[-1]] is not None:
                    walk.append(previous[walk[-1]])
                return list(reversed(walk)) + [start]
            if child not in previous:
                previous[child] = node
                queue.append(child)
    return part + [start]


def top_folder(folder):
    return folder.split("/", 1)[0]


def order_problems(root, modules, direct, order):
    """Modules without a place in SORVIK_MODULES and dependencies on a later place."""
    problems = []
    place = {}
    for folder in modules:
        if folder == LAUNCHER:
            place[folder] = len(order)
            continue
        listed = module_of(folder, [f for f in order])
        if listed is None:
            problems.append(f"src/{folder}/CMakeLists.txt: module {folder} has no place in SORVIK_MODULES "
                            f"of CMakeLists.txt")
            continue
        place[folder] = order.index(listed)
    for folder in sorted(modules):
        if folder not in place:
            continue
        home = "launcher" if folder == LAUNCHER else f"src/{folder}"
        for dep in sorted(direct[folder]):
            if dep not in place or place[dep] <= place[folder]:
                continue
            problems.append(f"{home}/CMakeLists.txt: module {folder} depends on sorvik_{modules[dep][0]}, "
                            f"which comes after it in SORVIK_MODULES")
    return problems


def cycle_problems(modules, direct):
    problems = []
    for part in cycles(direct):
        walk = " -> ".join(cycle_path(part, direct))
        problems.append(f"src/{part[0]}/CMakeLists.txt: modules depend on each other in a cycle: {walk}")
    # Top-level folders: a folder uses another when one of its modules depends on one of that
    # folder's modules.
    folders = {}
    for folder, deps in direct.items():
        if folder == LAUNCHER:
            continue
        mine = top_folder(folder)
        folders.setdefault(mine, set())
        for dep in deps:
            if dep != LAUNCHER and top_folder(dep) != mine:
                folders[mine].add(top_folder(dep))
    for part in cycles(folders):
        path = cycle_path(part, folders)
        walk = " -> ".join(path)
        links = []
        for a, b in zip(path, path[1:]):
            users = sorted(f for f in direct if top_folder(f) == a and f != LAUNCHER)
            uses = sorted({d for f in users for d in direct[f] if top_folder(d) == b})
            links.append(f"{a} uses {', '.join(uses)}")
        problems.append(f"src/{part[0]}: top-level folders depend on each other in a cycle: {walk} "
                        f"({'; '.join(links)})")
    return problems


def detail_owner(include, folders):
    """The module whose private detail/ folder `include` names, or None for a public header."""
    owner = module_of(include, folders)
    if owner is None:
        return None
    rest = include[len(owner) + 1:].split("/")
    return owner if "detail" in rest[:-1] else None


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

    problems = order_problems(root, modules, direct, module_order(root))
    problems += cycle_problems(modules, direct)
    homes = [("src", root / "src"), ("tests", root / "tests"), ("bench", root / "bench"), (LAUNCHER, root)]
    for kind, base in homes:
        for folder in folders:
            start = base / folder
            if kind == LAUNCHER and folder != LAUNCHER:
                continue
            if not start.is_dir():
                continue
            usable = set(allowed[folder])
            if kind == "tests" and folder.startswith("ui/"):
                for tool in TEST_TOOLS:
                    usable |= allowed.get(tool, set())
            if kind == "bench" and (start / "CMakeLists.txt").exists():
                # A benchmark measures its module beside others (its back-ends, a peer library):
                # it may use what its own CMakeLists.txt links.
                text = without_comments((start / "CMakeLists.txt").read_text(encoding="utf-8"))
                for name in NAME_RE.findall(text):
                    if name in by_target:
                        usable = usable | allowed[by_target[name]]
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
                    if target is not None and target not in usable:
                        problems.append(
                            f"{path.relative_to(root)}:{number}: includes \"{match.group(1)}\" but module "
                            f"{folder} does not depend on sorvik_{modules[target][0]}")
                    if kind == "src" and folder in SCREEN_MODULES and match.group(1) in WRITER_HEADERS:
                        problems.append(
                            f"{path.relative_to(root)}:{number}: includes \"{match.group(1)}\", a writer of the "
                            f"store, in screen module {folder}: hand the change back as a request")
                    owner = detail_owner(match.group(1), folders)
                    if owner is not None and owner != folder:
                        problems.append(
                            f"{path.relative_to(root)}:{number}: includes \"{match.group(1)}\", a private "
                            f"header of module {owner}")

    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"check_includes: {len(problems)} problem(s) with the module layering", file=sys.stderr)
        return 1
    print(f"check_includes: {len(modules)} modules in order, no cycles, includes follow the declared "
          f"dependencies, keep detail/ headers private and keep the store's writers out of the screens")
    return 0


if __name__ == "__main__":
    sys.exit(main())
