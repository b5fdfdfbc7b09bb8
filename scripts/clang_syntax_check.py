#!/usr/bin/env python3
"""Checks that Clang takes every translation unit of a build folder configured
with Clang: each C and C++ entry of the folder's compile_commands.json is run
as the build runs it (the same compiler, warnings as errors, defines and
include folders), with -fsyntax-only added, several at a time.

    clang_syntax_check.py <build folder> [--jobs N]

The compile database comes from CMake's configure, so a new source file, test
or benchmark is checked as soon as it is part of the build. The headers that
the build generates (custom-command outputs such as the shader digests) and
generated sources are built first with ninja, and nothing else: the check
compiles no object and links nothing.

Exits 0 when Clang takes every unit, 1 when it rejects one (each rejected
unit is named, with Clang's diagnostics), 2 when the check cannot run.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import time

CHECKED_SUFFIXES = (".c", ".cc", ".cpp", ".cxx")
HEADER_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".inc", ".inl", ".def")
ERROR_LINE = re.compile(r"^\S.*?:\d+:\d+: (?:fatal )?error: ", re.MULTILINE)


class CheckError(Exception):
    """The check cannot run (not a compile error of the project's code)."""


def translation_units(build_dir):
    """The C and C++ entries of the compile database, each checked to be
    compiled by Clang."""
    database = os.path.join(build_dir, "compile_commands.json")
    try:
        with open(database, encoding="utf-8") as f:
            entries = json.load(f)
    except OSError as e:
        raise CheckError(f"{database}: {e.strerror}; configure the folder with CMake first") from e
    units = []
    for entry in entries:
        path = os.path.join(entry["directory"], entry["file"])
        if not path.endswith(CHECKED_SUFFIXES):
            continue
        argv = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        if "clang" not in os.path.basename(argv[0]):
            raise CheckError(f"{path} is compiled with {argv[0]}, not Clang: "
                             f"configure {build_dir} with CC=clang-14 CXX=clang++-14 (or remove it)")
        units.append((path, entry["directory"], argv + ["-fsyntax-only"]))
    if not units:
        raise CheckError(f"{database} lists no C or C++ file")
    return units


def generated_inputs(build_dir, units):
    """What must be built before the units parse: every header a custom command
    generates, and the units' sources that do not exist yet; as ninja names
    them (relative to the build folder)."""
    listing = subprocess.run(["ninja", "-C", build_dir, "-t", "targets", "all"],
                             capture_output=True, text=True)
    if listing.returncode != 0:
        raise CheckError(f"ninja cannot list the targets of {build_dir}:\n{listing.stdout}{listing.stderr}")
    outputs = set()
    for line in listing.stdout.splitlines():
        name, _, rule = line.rpartition(": ")
        if rule == "CUSTOM_COMMAND" and name.endswith(HEADER_SUFFIXES):
            outputs.add(name)
    real_build_dir = os.path.realpath(build_dir)
    for path, _, _ in units:
        if not os.path.exists(path):
            outputs.add(os.path.relpath(os.path.realpath(path), real_build_dir))
    # CMake names some outputs both by their absolute path and relative to the
    # build folder; one name is enough.
    relative = set()
    for name in outputs:
        if os.path.isabs(name):
            name = os.path.relpath(os.path.realpath(name), real_build_dir)
        relative.add(name)
    return sorted(relative)


def check_unit(unit):
    path, directory, argv = unit
    try:
        result = subprocess.run(argv, cwd=directory, capture_output=True, text=True)
    except OSError as e:
        return path, 1, f"{argv[0]}: {e.strerror}\n"
    return path, result.returncode, result.stdout + result.stderr


def shown(path, source_dir):
    relative = os.path.relpath(path, source_dir)
    return path if relative.startswith("..") else relative


def run(build_dir, jobs, source_dir, out=sys.stdout):
    """The check; returns the exit status."""
    started = time.monotonic()
    try:
        units = translation_units(build_dir)
        needed = generated_inputs(build_dir, units)
        if needed:
            print(f"Building what the sources include: {' '.join(needed)}", file=out, flush=True)
            built = subprocess.run(["ninja", "-C", build_dir, "-j", str(jobs)] + needed)
            if built.returncode != 0:
                raise CheckError("the generated files did not build")
            # A changed source folder makes ninja configure again first.
            units = translation_units(build_dir)
    except CheckError as e:
        print(f"Clang check: {e}", file=out)
        return 2
    print(f"Clang check: {len(units)} translation units of {build_dir}, {jobs} at a time", file=out, flush=True)
    rejected = []  # (unit, its first error line)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for path, status, diagnostics in pool.map(check_unit, units):
            if status != 0:
                first_error = ERROR_LINE.search(diagnostics)
                line = diagnostics[first_error.start():].splitlines()[0] if first_error else f"exit status {status}"
                rejected.append((path, line))
                print(f"\nClang rejects {shown(path, source_dir)}:\n{diagnostics}", file=out, flush=True)
            elif diagnostics:
                print(diagnostics, end="", file=out, flush=True)
    seconds = time.monotonic() - started
    if rejected:
        print(f"\nClang check failed: Clang rejects {len(rejected)} of {len(units)} translation units "
              f"({seconds:.0f} s):", file=out)
        for path, line in rejected:
            print(f"  {shown(path, source_dir)}: {line}", file=out)
        return 1
    print(f"Clang check passed: Clang takes all {len(units)} translation units ({seconds:.0f} s)", file=out)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build_dir")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()
    source_dir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return run(args.build_dir, max(1, args.jobs), source_dir)


if __name__ == "__main__":
    sys.exit(main())
