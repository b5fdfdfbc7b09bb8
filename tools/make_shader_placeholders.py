#!/usr/bin/env python3
"""Writes PLACEHOLDER shader archives (.QSA, zip) and mapping files
(_MAPPING.QSV, magic "QSV5") for the eight shader programs.

    tools/make_shader_placeholders.py [output folder]   (default: resources/shaders)

These files only hold the right container formats so that the embedded
resources are complete: each archive is a valid zip whose one member
PLACEHOLDER.txt says what it is, and each mapping file is a QSV5 file that
declares no names, no instances and no layouts. They carry no SPIR-V. The
build step that compiles the GLSL sources with glslc replaces them.
"""
import os
import struct
import sys
import zipfile

PROGRAMS = ["BACKGROUND_BLUR", "FONT", "GSTACK", "IN_PLACE_BLUR", "LEGACY_DEPTH", "LEGACY_FLAT", "MINIFY",
            "SINGLE_PASS_BLUR"]

NOTE = ("PLACEHOLDER: this shader archive holds no SPIR-V modules yet. It is replaced by\n"
        "archives built from the GLSL sources with glslc.\n")


def mapping_file():
    """QSV5 with no names, no instances and no permutations; vertex and fragment
    stages; the label "main"; no descriptor sets and no layouts."""
    return (b"QSV5" + struct.pack("<III", 0, 0, 0) + bytes([0x03]) + bytes([4]) + b"main" + bytes([0]) +
            struct.pack("<I", 0))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources", "shaders")
    os.makedirs(folder, exist_ok=True)
    for program in PROGRAMS:
        member = zipfile.ZipInfo("PLACEHOLDER.txt", date_time=(1980, 1, 1, 0, 0, 0))
        member.compress_type = zipfile.ZIP_DEFLATED
        member.external_attr = 0o644 << 16
        with zipfile.ZipFile(os.path.join(folder, program + ".QSA"), "w") as archive:
            archive.writestr(member, NOTE)
        with open(os.path.join(folder, program + "_MAPPING.QSV"), "wb") as f:
            f.write(mapping_file())


if __name__ == "__main__":
    main()
