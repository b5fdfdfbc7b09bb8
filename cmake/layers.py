#!/usr/bin/env python3
"""The build's layer checks (see cmake/SkyloomTargets.cmake).

  layers.py includes <list file> <stamp>
      Checks every #include of a project header in the listed files against
      the folders the listing folder may use; writes the stamp when all pass,
      else prints one error per include (file:line) and fails.

      The list file has one entry a line: "root <source folder>", "folder
      <the checked folder>", "allow <folder>" for each folder it may use
      (itself included), "known <folder>" for each declared folder, "file
      <path>" for each file to check.

  layers.py needed <program> [<library>=<soname>...]
      Fails when the program needs (ELF NEEDED) one of the shared libraries
      named.

  layers.py whole <program> <archive>...
      Fails when a strong global symbol of one of the archives is missing from
      the program: the archives were not linked whole, and the static
      registrations of an object that nothing calls would be lost.
"""
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'\s*#\s*include\s*([<"])([^>"]*)[>"]')
# Includes whose path starts so are project headers; anything else (system and
# package headers, a header beside the including file) is not checked.
PROJECT_TOPS = ("core/", "app/", "tests/", "support/")


def read_list(path):
    listing = {"root": "", "folder": "", "allow": set(), "known": [], "file": []}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            key, _, value = line.rstrip("\n").partition(" ")
            if not key:
                continue
            if key in ("root", "folder"):
                listing[key] = value
            elif key == "allow":
                if value:
                    listing["allow"].add(value)
            else:
                listing[key].append(value)
    return listing


def owner_of(path, known):
    """The declared folder that holds an included project path, or None."""
    if path.startswith(("support/", "tests/support/")):
        return "tests/support"
    best = None
    for folder in known:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    if best is not None and "/" in path[len(best) + 1:]:
        return None  # a sub-folder that is not declared
    return best


def code_lines(text):
    """(line number, line) with comments blanked, so that commented-out includes do not count."""
    in_block = False
    for number, line in enumerate(text.splitlines(), 1):
        kept = []
        i = 0
        while i < len(line):
            if in_block:
                end = line.find("*/", i)
                if end < 0:
                    i = len(line)
                else:
                    in_block = False
                    i = end + 2
            elif line.startswith("/*", i):
                in_block = True
                i += 2
            elif line.startswith("//", i):
                break
            else:
                kept.append(line[i])
                i += 1
        yield number, "".join(kept)


def include_errors(shown_path, text, folder, allowed, known):
    errors = []
    may_use = ", ".join(sorted(allowed))
    for number, line in code_lines(text):
        match = INCLUDE.match(line)
        if not match:
            continue
        quoted, target = match.group(1) == '"', match.group(2)
        where = f"{shown_path}:{number}: error:"
        if quoted and (target.startswith("/") or ".." in target.split("/")):
            errors.append(f'{where} include "{target}" by its path from the top folder, not by a relative path')
            continue
        if not target.startswith(PROJECT_TOPS):
            continue
        owner = owner_of(target, known)
        if owner is None:
            errors.append(f'{where} "{target}" is in no declared folder (declare new folders in CMakeLists.txt)')
        elif owner not in allowed:
            errors.append(f'{where} {folder} may not include "{target}": {owner} is not a folder it depends on. '
                          f"{folder} may use {may_use}. A lower folder reaches a higher one through a hook "
                          "that the higher one installs; a dependency on a lower folder is declared in CMakeLists.txt.")
    return errors


def check_includes(list_path, stamp):
    listing = read_list(list_path)
    errors = []
    for path in listing["file"]:
        with open(path, encoding="utf-8", errors="replace") as source:
            text = source.read()
        shown = os.path.relpath(path, listing["root"]) if listing["root"] else path
        errors += include_errors(shown, text, listing["folder"], listing["allow"], listing["known"])
    if errors:
        print("\n".join(errors), file=sys.stderr)
        return 1
    with open(stamp, "w", encoding="utf-8") as out:
        out.write("includes checked\n")
    return 0


def needed_libraries(program):
    dynamic = subprocess.run(["readelf", "-d", program], check=True, capture_output=True, text=True).stdout
    return set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic))


def check_needed(program, forbidden):
    needed = needed_libraries(program)
    found = [(library, soname) for library, _, soname in (item.partition("=") for item in forbidden)
             if soname in needed]
    for library, soname in found:
        print(f"{program} needs {soname} ({library}), an outside library that its folder must not need",
              file=sys.stderr)
    return 1 if found else 0


def strong_symbols(path):
    listing = subprocess.run(["nm", "-P", "-g", "--defined-only", path], check=True, capture_output=True,
                             text=True).stdout
    return {fields[0] for fields in (line.split() for line in listing.splitlines())
            if len(fields) >= 2 and fields[1] in ("T", "D", "B", "R")}


def linked_symbols(program):
    # A linker may turn an archive's hidden globals into local symbols of the
    # program (gold does), so local definitions count as linked too.
    listing = subprocess.run(["nm", "-P", "--defined-only", program], check=True, capture_output=True,
                             text=True).stdout
    return {fields[0] for fields in (line.split() for line in listing.splitlines())
            if len(fields) >= 2 and fields[1] in ("T", "D", "B", "R", "t", "d", "b", "r")}


def check_whole(program, archives):
    linked = linked_symbols(program)
    failed = 0
    for archive in archives:
        missing = sorted(strong_symbols(archive) - linked)
        if missing:
            failed = 1
            print(f"{program} lacks {len(missing)} symbols of {archive}, e.g. {missing[0]}: "
                  "the archive was not linked whole", file=sys.stderr)
    return failed


def main(argv):
    if len(argv) == 4 and argv[1] == "includes":
        return check_includes(argv[2], argv[3])
    if len(argv) >= 3 and argv[1] == "needed":
        return check_needed(argv[2], argv[3:])
    if len(argv) >= 4 and argv[1] == "whole":
        return check_whole(argv[2], argv[3:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
