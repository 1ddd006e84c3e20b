#!/usr/bin/python3
"""The include check against a copy of this tree with one layering fault put in at a time."""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECK = ROOT / "scripts" / "check_includes.py"
COPIED = ("src", "tests", "bench", "launcher")
SUFFIXES = {".cpp", ".hpp", ".h", ".cc", ".hh", ".ipp", ".txt", ".cmake"}


def copy_tree(into):
    """The CMake files and sources of the tree, nothing else (no data, no build output)."""
    into.mkdir(parents=True)
    shutil.copy(ROOT / "CMakeLists.txt", into / "CMakeLists.txt")
    for top in COPIED:
        for path in (ROOT / top).rglob("*"):
            if path.is_file() and path.suffix in SUFFIXES:
                target = into / path.relative_to(ROOT)
                target.parent.mkdir(parents=True, exist_ok=True)
                shutil.copy(path, target)


def run_check(root):
    done = subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True, timeout=120)
    return done.returncode, done.stderr


def append_dep(root, module, dep):
    cmake = root / "src" / module / "CMakeLists.txt"
    text = cmake.read_text()
    cmake.write_text(text.replace("DEPS ", f"DEPS {dep} ", 1))


def add_include(root, file, header):
    path = root / file
    lines = path.read_text().splitlines(keepends=True)
    # After the first include, so the file's own header stays first.
    at = next(i for i, line in enumerate(lines) if line.startswith("#include")) + 1
    lines.insert(at, f'#include "{header}"\n')
    path.write_text("".join(lines))


def module_without_place(root):
    (root / "src" / "extra").mkdir()
    (root / "src" / "extra" / "CMakeLists.txt").write_text("sorvik_module(extra DEPS sorvik_util)\n")


def state_files_inside_daemon(root):
    # The state and control files as a module nested in the service's folder: the recorder,
    # which the service uses, would use the service's folder.
    src = root / "src"
    shutil.move(src / "daemon_files", src / "daemon" / "files")
    top = root / "CMakeLists.txt"
    top.write_text(top.read_text().replace("  daemon_files\n", "  daemon/files\n"))


class CheckIncludes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = pathlib.Path(tempfile.mkdtemp(prefix="check-includes-"))
        cls.pristine = cls.scratch / "pristine"
        copy_tree(cls.pristine)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def fresh_copy(self, name):
        copy = self.scratch / name
        shutil.copytree(self.pristine, copy)
        return copy

    def test_the_tree_as_it_stands_passes(self):
        code, errors = run_check(self.pristine)
        self.assertEqual(code, 0, errors)

    def test_each_fault_is_found(self):
        cases = [
            ("util depends on cli", lambda r: append_dep(r, "util", "sorvik_cli"),
             ["src/util/CMakeLists.txt: module util depends on sorvik_cli, which comes after it in SORVIK_MODULES",
              "modules depend on each other in a cycle"]),
            ("llm includes a private config header", lambda r: add_include(r, "src/llm/api.cpp", "config/detail/fields.hpp"),
             ['src/llm/api.cpp:2: includes "config/detail/fields.hpp", a private header of module config']),
            ("a test includes a private header of a module its module uses",
             lambda r: add_include(r, "tests/pipeline/process_test.cpp", "transcribe/detail/driver_logic.hpp"),
             ['includes "transcribe/detail/driver_logic.hpp", a private header of module transcribe']),
            ("two modules of one place depend on each other", lambda r: append_dep(r, "audio/windows", "sorvik_audio_platform"),
             ["modules depend on each other in a cycle: audio/platform -> audio/windows -> audio/platform"]),
            ("a module with no place in the order", module_without_place,
             ["src/extra/CMakeLists.txt: module extra has no place in SORVIK_MODULES"]),
            ("top-level folders using each other", state_files_inside_daemon,
             ["top-level folders depend on each other in a cycle: daemon -> recorder -> daemon "
              "(daemon uses recorder; recorder uses daemon/files)"]),
            ("a screen includes a writer of the store",
             lambda r: add_include(r, "src/ui/meetings/page.cpp", "meeting/update.hpp"),
             ['src/ui/meetings/page.cpp:2: includes "meeting/update.hpp", a writer of the store, in screen module '
              'ui/meetings: hand the change back as a request']),
            ("an include outside the declared dependencies", lambda r: add_include(r, "src/base/error.cpp", "util/log.hpp"),
             ['src/base/error.cpp:2: includes "util/log.hpp" but module base does not depend on sorvik_util']),
        ]
        for index, (name, fault, expected) in enumerate(cases):
            with self.subTest(name):
                copy = self.fresh_copy(f"case{index}")
                fault(copy)
                code, errors = run_check(copy)
                self.assertEqual(code, 1, errors)
                for text in expected:
                    self.assertIn(text, errors)


if __name__ == "__main__":
    unittest.main()
