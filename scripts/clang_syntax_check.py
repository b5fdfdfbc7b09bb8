#!/usr/bin/env python3
"""Checks that Clang takes every translation unit of a build folder configured
with Clang: each C and C++ entry of the folder's compile_commands.json is run
as the build runs it (the same compiler, warnings as errors, defines and
include folders), with -fsyntax-only added, several at a time.

    clang_syntax_check.py <build folder> [--jobs N]

The compile database comes from CMake's configure, so a new source file, test
or benchmark is checked as soon as it is part of the build.

Most of a unit's parse is the C++ standard library headers, and starting
Clang is a fair part of a small unit's cost; both would be paid again for
each of hundreds of units. So the C++ units that share one command line (a
target's flags) share a precompiled header, built with that same command line
and read with -include-pch, of standard headers that each of them includes
anyway (directly or through the project's headers): it changes no unit's
meaning, and the warnings the check exists for are given on the project's own
code, which is parsed as before. Units that share a command line are parsed
a few at a time by one run of Clang; when Clang rejects one, each unit of
that run is checked again on its own. The heaviest runs start first, so that
the check does not end waiting on one.

The headers that the build generates (custom-command outputs such as the
shader digests) and generated sources are built first with ninja, and nothing
else: the check compiles no object and links nothing.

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
import threading
import time

CHECKED_SUFFIXES = (".c", ".cc", ".cpp", ".cxx")
CXX_SUFFIXES = (".cc", ".cpp", ".cxx")
HEADER_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".inc", ".inl", ".def")
ERROR_LINE = re.compile(r"^\S.*?:\d+:\d+: (?:fatal )?error: ", re.MULTILINE)
# A standard library header is named without a folder or a suffix: <vector>.
STANDARD_INCLUDE = re.compile(r"^[ \t]*#[ \t]*include[ \t]*<([a-z_0-9]+)>", re.MULTILINE)
QUOTED_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = CHECKED_SUFFIXES + HEADER_SUFFIXES
# A precompiled header costs a few units' parse; fewer units than this on
# one command line are parsed without one.
MIN_UNITS_PER_PCH = 4
# Units parsed by one run of Clang: enough to make its start a small part,
# few enough that the last runs end together.
UNITS_PER_RUN = 6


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


class IncludeScanner:
    """The standard library headers a source includes, directly or through
    the project's headers (quoted includes, found as the compiler finds them:
    beside the including file, then in the -I folders). Read from the text;
    each file is read once."""

    def __init__(self):
        self.files = {}  # path: (standard headers, quoted includes)

    def read(self, path):
        if path not in self.files:
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                self.files[path] = (set(STANDARD_INCLUDE.findall(text)), QUOTED_INCLUDE.findall(text))
            except OSError:
                self.files[path] = (set(), [])
        return self.files[path]

    def standard_headers(self, path, include_dirs):
        names = set()
        seen = set()
        pending = [os.path.realpath(path)]
        while pending:
            current = pending.pop()
            if current in seen:
                continue
            seen.add(current)
            standard, quoted = self.read(current)
            names |= standard
            for name in quoted:
                for folder in [os.path.dirname(current)] + include_dirs:
                    candidate = os.path.join(folder, name)
                    if os.path.isfile(candidate):
                        pending.append(os.path.realpath(candidate))
                        break
        return names


def include_dirs(directory, shared):
    """The -I folders of a command line."""
    folders = []
    for i, arg in enumerate(shared):
        if arg == "-I" and i + 1 < len(shared):
            folders.append(shared[i + 1])
        elif arg.startswith("-I") and arg != "-I":
            folders.append(arg[2:])
    return [os.path.join(directory, folder) for folder in folders]


def shared_command_line(path, directory, argv):
    """The unit's command line without what names the unit: its source, its
    output and dependency files; units with the same one can share a
    precompiled header."""
    shared = []
    skip_next = False
    for arg in argv[1:]:
        if skip_next:
            skip_next = False
        elif arg in ("-o", "-MF", "-MT", "-MQ"):
            skip_next = True
        elif arg in ("-c", "-fsyntax-only", "-MD", "-MMD"):
            continue
        elif os.path.normpath(os.path.join(directory, arg)) == os.path.normpath(path):
            continue
        else:
            shared.append(arg)
    return argv[0], tuple(shared)


def unit_weight(path):
    """How much the unit parses, roughly: its size and that of the sources it
    includes (a unity source includes several)."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return 0
    weight = len(text)
    for name in QUOTED_INCLUDE.findall(text):
        if name.endswith(CHECKED_SUFFIXES):
            included = os.path.join(os.path.dirname(path), name)
            if os.path.isfile(included):
                weight += os.path.getsize(included)
    return weight


class PrecompiledHeader:
    """The standard headers precompiled with one command line; built once, by
    the first unit that needs it, while the others wait."""

    def __init__(self, compiler, shared, directory, prelude, output):
        self.argv = [compiler, *shared, "-x", "c++-header", prelude, "-o", output]
        self.directory = directory
        self.output = output
        self.lock = threading.Lock()
        self.built = None  # True, or False with the reason in self.failure
        self.failure = ""

    def ready(self):
        with self.lock:
            if self.built is None:
                try:
                    result = subprocess.run(self.argv, cwd=self.directory, capture_output=True, text=True)
                    self.built = result.returncode == 0
                    self.failure = result.stdout + result.stderr
                except OSError as e:
                    self.built = False
                    self.failure = f"{self.argv[0]}: {e.strerror}\n"
            return self.built


def shared_headers(includes):
    """Standard headers for one precompiled header, and the units (keys of
    includes, which maps each to the headers it includes) that include them
    all: the most frequent headers, as many as make the largest product of
    headers and units that can use them."""
    counts = {}
    for names in includes.values():
        for name in names:
            counts[name] = counts.get(name, 0) + 1
    frequent = sorted(counts, key=lambda name: (-counts[name], name))
    best, best_users, best_score = set(), [], 0
    for k in range(1, len(frequent) + 1):
        headers = set(frequent[:k])
        users = [i for i, names in includes.items() if headers <= names]
        if len(users) < MIN_UNITS_PER_PCH:
            break
        if k * len(users) > best_score:
            best, best_users, best_score = headers, users, k * len(users)
    return best, best_users


def plan_precompiled_headers(units, build_dir):
    """The precompiled header of each C++ unit (None for the others): one per
    command line that enough units share, of the standard headers that each
    of those units includes anyway, so that it changes no unit's meaning (a
    standard header a unit does not include could make an unqualified call
    pick a std function by argument-dependent lookup)."""
    folder = os.path.join(os.path.abspath(build_dir), "clang_check")
    os.makedirs(folder, exist_ok=True)
    groups = {}
    for index, (path, directory, argv) in enumerate(units):
        if path.endswith(CXX_SUFFIXES):
            groups.setdefault((directory,) + shared_command_line(path, directory, argv), []).append(index)
    scanner = IncludeScanner()
    plan = [None] * len(units)
    for number, (key, members) in enumerate(sorted(groups.items())):
        if len(members) < MIN_UNITS_PER_PCH:
            continue
        directory, compiler, shared = key
        folders = include_dirs(directory, shared)
        remaining = {i: scanner.standard_headers(units[i][0], folders) for i in members}
        while len(remaining) >= MIN_UNITS_PER_PCH:
            headers, users = shared_headers(remaining)
            if not headers:
                break
            prelude = os.path.join(folder, f"units_{number}_{len(remaining)}.hpp")
            with open(prelude, "w", encoding="utf-8") as f:
                f.write("".join(f"#include <{name}>\n" for name in sorted(headers)))
            pch = PrecompiledHeader(compiler, shared, directory, prelude, prelude[:-len(".hpp")] + ".pch")
            for index in users:
                plan[index] = pch
                del remaining[index]
    return plan


def check_unit(unit, pch=None):
    path, directory, argv = unit
    # Without its precompiled header the unit is parsed as the build has it.
    if pch is not None and pch.ready():
        argv = argv + ["-include-pch", pch.output]
    try:
        result = subprocess.run(argv, cwd=directory, capture_output=True, text=True)
    except OSError as e:
        return path, 1, f"{argv[0]}: {e.strerror}\n"
    return path, result.returncode, result.stdout + result.stderr


def check_batch(batch, pch):
    """Checks units that share one command line with one run of the compiler,
    which parses them one after the other: starting Clang costs a fair part of
    a small unit's parse. When Clang rejects any, each is checked again on its
    own, so that each rejected unit is named with its own diagnostics."""
    if len(batch) == 1:
        return [check_unit(batch[0], pch)]
    path, directory, argv = batch[0]
    compiler, shared = shared_command_line(path, directory, argv)
    together = [compiler, *shared, "-fsyntax-only"]
    if pch is not None and pch.ready():
        together += ["-include-pch", pch.output]
    together += [unit[0] for unit in batch]
    try:
        result = subprocess.run(together, cwd=directory, capture_output=True, text=True)
        if result.returncode == 0:
            return [(unit[0], 0, result.stdout + result.stderr if i == 0 else "") for i, unit in enumerate(batch)]
    except OSError:
        pass
    return [check_unit(unit, pch) for unit in batch]


def batches(units, plan, size):
    """The units in runs of at most size that share a command line and a
    precompiled header, the heaviest runs first."""
    weight = [unit_weight(unit[0]) for unit in units]
    groups = {}
    for index, (path, directory, argv) in enumerate(units):
        key = (directory, shared_command_line(path, directory, argv), id(plan[index]))
        groups.setdefault(key, []).append(index)
    runs = []
    for members in groups.values():
        members.sort(key=lambda i: weight[i], reverse=True)
        runs += [members[start:start + size] for start in range(0, len(members), size)]
    runs.sort(key=lambda run: sum(weight[i] for i in run), reverse=True)
    return runs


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
    plan = plan_precompiled_headers(units, build_dir)
    runs = batches(units, plan, UNITS_PER_RUN)
    rejected = []  # (unit, its first error line)
    headers = list(dict.fromkeys(plan[run[0]] for run in runs if plan[run[0]] is not None))
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        # The headers are queued first so that a unit seldom waits for its own.
        for pch in headers:
            pool.submit(pch.ready)
        futures = [pool.submit(check_batch, [units[i] for i in run], plan[run[0]]) for run in runs]
        for path, status, diagnostics in (result for future in concurrent.futures.as_completed(futures)
                                          for result in future.result()):
            if status != 0:
                first_error = ERROR_LINE.search(diagnostics)
                line = diagnostics[first_error.start():].splitlines()[0] if first_error else f"exit status {status}"
                rejected.append((path, line))
                print(f"\nClang rejects {shown(path, source_dir)}:\n{diagnostics}", file=out, flush=True)
            elif diagnostics:
                print(diagnostics, end="", file=out, flush=True)
    for pch in headers:
        if not pch.ready():
            print(f"\nNote: the standard headers did not precompile with the flags of {plan.count(pch)} units, "
                  f"which were parsed without them:\n{pch.failure}", file=out)
    seconds = time.monotonic() - started
    rejected.sort()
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
