#!/usr/bin/env python3
"""The address checker's options of the test runs (scripts/test) and the leak
check: a live thread's dynamic thread-local block placed where the checker's
runtime misreads its extent must not crash the check, and a leak must still
be reported. Runs tools/leak_check_probe under the inherited ASAN_OPTIONS,
with the quarantine off so that the probe can place the block."""
import os
import subprocess
import sys
import unittest

PROBE = ""
LIBRARY = ""
TRACER_FAULT = "Tracer caught signal 11"


def run_probe(case, more_options=""):
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(
        part for part in (env.get("ASAN_OPTIONS", ""), "quarantine_size_mb=0:thread_local_quarantine_size_kb=0",
                          more_options) if part)
    return subprocess.run([PROBE, LIBRARY, case], env=env, capture_output=True, text=True, timeout=300)


class LeakCheckSettings(unittest.TestCase):
    def test_the_check_survives_a_misread_thread_local_block_and_still_finds_leaks(self):
        cases = [
            # (case, options added, exit status 0, printed, reported)
            ("quiet", "", True, "checked", None),
            ("leak", "", False, None, "ERROR: LeakSanitizer: detected memory leaks"),
        ]
        for case, options, clean, printed, reported in cases:
            with self.subTest(case=case):
                result = run_probe(case, options)
                self.assertNotEqual(result.returncode, 3, "the block was not placed: " + result.stderr)
                self.assertNotIn(TRACER_FAULT, result.stderr)
                self.assertEqual(result.returncode == 0, clean, result.stderr)
                if printed:
                    self.assertIn(printed, result.stdout)
                if reported:
                    self.assertIn(reported, result.stderr)

    def test_without_the_setting_the_probe_shows_the_fault(self):
        # Shows that the probe places the block where the runtime misreads
        # it; should a newer runtime read it right, the setting may go.
        result = run_probe("quiet", "intercept_tls_get_addr=1")
        self.assertNotEqual(result.returncode, 3, "the block was not placed: " + result.stderr)
        self.assertIn(TRACER_FAULT, result.stderr)


if __name__ == "__main__":
    PROBE, LIBRARY = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
