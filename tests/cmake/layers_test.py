#!/usr/bin/env python3
"""Tests of the build's layer checks (cmake/layers.py): a checker that let a
forbidden include or library through would fail silently."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
import layers  # noqa: E402

KNOWN = ["core/platform", "core/types", "core/debug", "core/utils", "core/files", "core/installer", "core/ui",
         "core/GUI", "core/ui/shell", "app/Installer-f"]
BELOW_FILES = {"core/files", "core/utils", "core/debug", "core/types", "core/platform"}


def errors_of(source, folder="core/files", allowed=BELOW_FILES):
    return layers.include_errors("core/files/example.cpp", source, folder, allowed, KNOWN)


class IncludeCheck(unittest.TestCase):
    def test_includes_of_the_folder_and_the_folders_below_pass(self):
        for source in ['#include "core/files/FILE_ops.h"',
                       '#include "core/utils/UTL_string.h"',
                       '#include "core/platform/platform_clock.h"',
                       '#include <curl/curl.h>',
                       '#include <minizip/unzip.h>',
                       '#include "files_test_folder.h"',
                       '// #include "core/ui/app_ui_state.h"',
                       '/* #include "core/ui/app_ui_state.h" */',
                       '/* a comment\n#include "core/ui/app_ui_state.h"\n*/',
                       '#define NAME "core/ui/app_ui_state.h"',
                       'int x; /* not a directive */ #include "core/ui/xtim_class.h"']:
            with self.subTest(source=source):
                self.assertEqual(errors_of(source), [])

    def test_includes_beyond_the_folders_reach_fail_with_file_and_line(self):
        cases = [
            ('#include "core/ui/app_ui_state.h"', "core/ui"),
            ('\n\n  #  include "core/installer/UTL_http.h"', "core/installer"),
            ("#include <core/ui/app_ui_state.h>", "core/ui"),
            ('#include "app/Installer-f/app_command_line.h"', "app/Installer-f"),
            ('#include "support/log_capture.h"', "tests/support"),
        ]
        for source, owner in cases:
            with self.subTest(source=source):
                errors = errors_of(source)
                self.assertEqual(len(errors), 1)
                line = source.count("\n") + 1
                self.assertTrue(errors[0].startswith(f"core/files/example.cpp:{line}: error:"), errors[0])
                self.assertIn(f"{owner} is not a folder it depends on", errors[0])

    def test_a_sub_folder_is_a_folder_of_its_own(self):
        errors = errors_of('#include "core/ui/shell/hl_init.h"', "core/ui", {"core/ui", "core/files"})
        self.assertEqual(len(errors), 1)
        self.assertIn("core/ui/shell is not a folder it depends on", errors[0])
        self.assertEqual(errors_of('#include "core/ui/app_ui_state.h"', "core/ui/shell", {"core/ui/shell", "core/ui"}),
                         [])

    def test_undeclared_folders_and_relative_paths_fail(self):
        for source, words in [('#include "core/ui/widgets/button.h"', "in no declared folder"),
                              ('#include "core/nowhere/x.h"', "in no declared folder"),
                              ('#include "../ui/app_ui_state.h"', "not by a relative path"),
                              ('#include "core/files/../ui/app_ui_state.h"', "not by a relative path")]:
            with self.subTest(source=source):
                errors = errors_of(source)
                self.assertEqual(len(errors), 1)
                self.assertIn(words, errors[0])

    def test_the_stamp_is_written_only_when_every_file_passes(self):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "core_files_source.cpp")
            listing = os.path.join(folder, "list.txt")
            stamp = os.path.join(folder, "stamp")
            with open(listing, "w", encoding="utf-8") as out:
                out.write(f"root {folder}\nfolder core/files\nallow core/files\nallow core/utils\nallow \n")
                out.write("".join(f"known {name}\n" for name in KNOWN))
                out.write(f"file {source}\n")
            for text, result in [('#include "core/utils/UTL_string.h"\n', 0), ('#include "core/ui/x.h"\n', 1)]:
                with self.subTest(text=text):
                    if os.path.exists(stamp):
                        os.remove(stamp)
                    with open(source, "w", encoding="utf-8") as out:
                        out.write(text)
                    self.assertEqual(layers.check_includes(listing, stamp), result)
                    self.assertEqual(os.path.exists(stamp), result == 0)


class NeededCheck(unittest.TestCase):
    def test_a_named_library_that_the_program_needs_fails(self):
        program = os.path.realpath(sys.executable)
        self.assertIn("libc.so.6", layers.needed_libraries(program))
        self.assertEqual(layers.check_needed(program, ["C=libc.so.6"]), 1)
        self.assertEqual(layers.check_needed(program, ["Nothing=libnothing.so.9"]), 0)


if __name__ == "__main__":
    unittest.main()
