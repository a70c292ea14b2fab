#!/usr/bin/env python3
"""scripts/unity-clashes on small unity sources: what it must name and what it must let pass."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parent / "unity-clashes"

# (case, files of one unity source in order, the words the report must hold; none when it passes)
CASES = [
    ("an overload of a file-local function reaches a neighbour's call",
     {"a.cpp": "namespace x {\nnamespace {\nint trim(const char* s) { return 0; }\n}  // namespace\n}  // namespace x\n",
      "b.cpp": "#include <string>\nnamespace x {\nstd::string trim(std::string s);\nint b() { return trim(std::string(\"b\")).size(); }\n}  // namespace x\n"},
     ["a.cpp and", "b.cpp share trim"]),
    ("a static function hides an outer namespace's function the neighbour calls",
     {"a.cpp": "namespace x {\nstatic int size(int v) { return v; }\n}\n",
      "b.cpp": "int size(long v);\nnamespace x {\nint b() { return size(2L); }\n}\n"},
     ["share size"]),
    ("a file-local name in another namespace stays apart",
     {"a.cpp": "namespace x {\nnamespace {\nint trim() { return 0; }\n}  // namespace\n}  // namespace x\n",
      "b.cpp": "namespace y {\nint trim() { return 1; }\n}\n"},
     None),
    ("public functions of one namespace in both files are the linker's business",
     {"a.cpp": "namespace x {\nint one() { return 1; }\n}\n", "b.cpp": "namespace x {\nint one();\nint two() { return one() + 1; }\n}\n"},
     None),
    ("a using-directive opens a namespace to the files after it",
     {"a.cpp": "namespace fs {}\nusing namespace fs;\n", "b.cpp": "int b() { return 0; }\n"},
     ["opens its names", "using namespace fs;"]),
    ("a namespace of literals may be opened",
     {"a.cpp": "#include <chrono>\nusing namespace std::chrono_literals;\n", "b.cpp": "int b() { return 0; }\n"},
     None),
    ("a macro reaches the files after it",
     {"a.cpp": "#define LIMIT 3\nint a() { return LIMIT; }\n", "b.cpp": "int b() { return 0; }\n"},
     ["opens its names", "#define LIMIT 3"]),
]


class UnityClashes(unittest.TestCase):
    def check(self, files, compiled=True):
        with tempfile.TemporaryDirectory() as root:
            root = Path(root)
            unity = root / "build" / "CMakeFiles" / "t.dir" / "Unity"
            unity.mkdir(parents=True)
            for name, text in files.items():
                (root / name).write_text(text)
            (unity / "unity_0_cxx.cxx").write_text("".join(f'#include "{root / name}"\n' for name in files))
            ninja = "build CMakeFiles/t.dir/Unity/unity_0_cxx.cxx.o: CXX_COMPILER\n" if compiled else ""
            (root / "build" / "build.ninja").write_text(ninja)
            return subprocess.run([sys.executable, str(SCRIPT), str(root / "build"), "t"], capture_output=True, text=True)

    def test_cases(self):
        for case, files, words in CASES:
            with self.subTest(case):
                run = self.check(files)
                if words is None:
                    self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                    self.assertEqual(run.stdout, "")
                else:
                    self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                    for word in words:
                        self.assertIn(word, run.stdout)

    def test_a_unity_source_the_build_no_longer_compiles_is_not_read(self):
        run = self.check(CASES[0][1], compiled=False)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
