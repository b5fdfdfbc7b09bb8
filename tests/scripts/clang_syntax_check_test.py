#!/usr/bin/env python3
"""Tests of CI's Clang check (scripts/clang_syntax_check.py) on small build
folders made here: a check that passed a file Clang rejects, or that parsed
before the generated headers exist, would let the second compiler slip."""
import io
import json
import os
import shlex
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import clang_syntax_check  # noqa: E402

FLAGS = "-std=c++20 -Wall -Wextra -Werror"
GOOD = "int twice(int value) { return 2 * value; }\n"
# GCC takes it; Clang warns of the unused constant, an error with -Werror.
CLANG_ONLY = "namespace {\nconstexpr double unused_delay = 0.4;\n}\nint answer() { return 42; }\n"


class BuildFolder:
    """A folder with sources, a compile database and a ninja file."""

    def __init__(self, root):
        self.root = root
        self.entries = []
        self.ninja = "rule CUSTOM_COMMAND\n  command = $COMMAND\n"

    def source(self, name, text, compiler="clang++-14", flags=FLAGS):
        path = os.path.join(self.root, name)
        if text is not None:
            with open(path, "w") as f:
                f.write(text)
        self.entries.append({"directory": self.root, "file": path,
                             "command": f"{compiler} {flags} -I{self.root}/gen -o {name}.o -c {shlex.quote(path)}"})
        return path

    def custom_command(self, output, command):
        self.ninja += f"build {output}: CUSTOM_COMMAND\n  COMMAND = {command}\n"

    def check(self):
        with open(os.path.join(self.root, "compile_commands.json"), "w") as f:
            json.dump(self.entries, f)
        with open(os.path.join(self.root, "build.ninja"), "w") as f:
            f.write(self.ninja)
        out = io.StringIO()
        status = clang_syntax_check.run(self.root, 2, self.root, out)
        return status, out.getvalue()


@unittest.skipUnless(shutil.which("clang++-14") and shutil.which("ninja"), "needs clang++-14 and ninja")
class ClangSyntaxCheck(unittest.TestCase):
    def setUp(self):
        self.folder = BuildFolder(tempfile.mkdtemp(prefix="clang_check_"))
        self.addCleanup(shutil.rmtree, self.folder.root)

    def test_a_unit_clang_rejects_fails_the_check_with_its_file_and_error(self):
        self.folder.source("good.cpp", GOOD)
        self.folder.source("clang_only.cpp", CLANG_ONLY)
        self.folder.source("data.S", "")  # assembly is not parsed
        status, output = self.folder.check()
        self.assertEqual(status, 1, output)
        self.assertIn("Clang rejects 1 of 2 translation units", output)
        self.assertIn("clang_only.cpp:2:18: error: unused variable 'unused_delay' [-Werror,-Wunused-const-variable]",
                      output)
        self.assertNotIn("Clang rejects good.cpp", output)

    def test_units_clang_takes_pass(self):
        self.folder.source("good.cpp", GOOD)
        self.folder.source("also_good.c", "int three(void) { return 3; }\n", compiler="clang-14",
                           flags="-Wall -Wextra -Werror")
        status, output = self.folder.check()
        self.assertEqual(status, 0, output)
        self.assertIn("Clang takes all 2 translation units", output)

    def test_generated_headers_and_sources_are_built_first_and_nothing_else(self):
        os.mkdir(os.path.join(self.folder.root, "gen"))
        self.folder.custom_command("gen/digests.h", "echo 'constexpr int digest = 7;' > gen/digests.h")
        self.folder.custom_command("gen/table.cpp",
                                   r"printf '#include <digests.h>\nint table() { return digest; }\n' > gen/table.cpp")
        self.folder.custom_command("gen/big.spv", "touch gen/big.spv")
        self.folder.source("uses_digests.cpp", '#include "digests.h"\nint use() { return digest; }\n')
        self.folder.source("gen/table.cpp", None)
        status, output = self.folder.check()
        self.assertEqual(status, 0, output)
        self.assertIn("Building what the sources include: gen/digests.h gen/table.cpp", output)
        self.assertFalse(os.path.exists(os.path.join(self.folder.root, "gen/big.spv")))

    def test_units_sharing_flags_keep_their_meaning_and_a_rejected_one_is_named(self):
        # Five units with one command line share a precompiled header and a
        # run of Clang. A standard header only the others include must not
        # reach shared_quoted.cpp: there it would make the unqualified call
        # pick std::quoted, which takes a non-const string better, and
        # reject a unit that Clang takes.
        with open(os.path.join(self.folder.root, "text.h"), "w") as f:
            f.write("#pragma once\n#include <iomanip>\n#include <string>\n")
        for n in range(3):
            self.folder.source(f"user_{n}.cpp", f'#include "text.h"\nstd::string s{n}() {{ return "{n}"; }}\n')
        self.folder.source("shared_quoted.cpp",
                           "#include <string>\n"
                           "static std::string quoted(const std::string& text) { return '\"' + text + '\"'; }\n"
                           "std::string row(std::string name) { return quoted(name) + \",\"; }\n")
        status, output = self.folder.check()
        self.assertEqual(status, 0, output)
        self.assertIn("Clang takes all 4 translation units", output)
        self.folder.source("clang_only.cpp", '#include "text.h"\n' + CLANG_ONLY)
        status, output = self.folder.check()
        self.assertEqual(status, 1, output)
        self.assertIn("Clang rejects 1 of 5 translation units", output)
        self.assertIn("clang_only.cpp:3:18: error: unused variable 'unused_delay'", output)
        self.assertEqual(output.count("Clang rejects "), 2, output)  # the unit, then the summary

    def test_a_folder_configured_for_another_compiler_or_without_units_is_refused(self):
        self.folder.source("good.cpp", GOOD, compiler="/usr/bin/g++")
        status, output = self.folder.check()
        self.assertEqual(status, 2, output)
        self.assertIn("not Clang", output)
        self.folder.entries = []
        status, output = self.folder.check()
        self.assertEqual(status, 2, output)
        self.assertIn("lists no C or C++ file", output)


if __name__ == "__main__":
    unittest.main()
