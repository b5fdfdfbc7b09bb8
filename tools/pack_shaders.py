#!/usr/bin/env python3
"""The shader build: compiles the GLSL programs of resources/shaders with glslc
and packs each into its shader archive (NAME.QSA, a zip of SPIR-V modules) and
its mapping file (NAME_MAPPING.QSV, format "QSV5").

    pack_shaders.py programs <source folder> <output folder> <digest header> <program.json>...
        Builds every listed program; writes the archives, the mapping files and
        a C++ header with the MD5 digest of every mapping file (the digest a
        module's description must carry).

    pack_shaders.py mapping <mapping.json> <output.qsv>
        Writes one mapping file from its explicit form (below); tests use it.

    pack_shaders.py archive <output.qsa> <member name>=<file>...
        Packs files into a shader archive as they are; tests use it.

A program description (program.json) names the program, its stage sources
({"compute": file} or {"vertex": file, "fragment": file}), its switches
("specializations": [[name, value count], ...]), switch combinations that the
program does not ship ("absent": [{switch: [values]}, ...]), a compute
program's workgroup size ("local_size"), a graphics program's vertex
attributes ({"name", "components", optional "when"}) and attribute groups
(names; permutation bit k defines the macro of group k, switching its
attributes off), extra macros ("defines"), the descriptor sets ({"kind",
"slots": [[binding type, count], ...]}) and the bindings ({"name", "set",
"binding", "type", "slot", "count", "metal", "stages", optional "when"}).
"when" maps switch names to the values under which the entry exists.

Every combination of switch values is one instance, numbered as the program
looks instances up: for a graphics program the lowest binary digit is the
view flag, the next the key flag, then one digit per switch in order (least
significant first); a compute program has only the switch digits. Graphics
programs ship the instances of view flag 1 only, unless their description
lists the view flags to ship ("view_flags": [0, 1] for a program that must
also run on devices without viewport arrays). Each present instance is
compiled once per stage with its switches defined as macros (-DNAME=value,
-DVIEW_FLAG, -DKEY_FLAG); identical SPIR-V shares one id.

The explicit mapping form (mapping.json) holds exactly what the file holds:
"magic" (default "QSV5"), "names", "stage_flags", "label", "sets" ({"kind",
"slots"}), "layouts" (lists of [set, binding, metal, type, name index, first
slot, count, stage mask]), "permutations" (the count P) and "instances": each
{"present": 0} or {"layout", "attributes": [[name index, components, skip
byte]], "bindings": [[set, binding]], "permutations": [[[stage bit, id] or
[4, id, x, y, z], ...], ...]}.

Archives are reproducible: members sorted by name, deflate, fixed times.
"""
import concurrent.futures
import hashlib
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

BINDING_TYPES = {
    "combined_image_sampler": 1, "sampler": 2, "sampled_image": 3, "storage_image": 4,
    "uniform_buffer": 5, "storage_buffer": 6, "dynamic_uniform_buffer": 7, "dynamic_storage_buffer": 8,
}
STAGE_BITS = {"vertex": 1, "fragment": 2, "compute": 4}
GLSLC_STAGES = {"vertex": "vert", "fragment": "frag", "compute": "comp"}
# The byte after an attribute's component count, which the reader skips.
ATTRIBUTE_SKIP_BYTE = {"a_vertex": 0, "a_normal": 1, "a_color": 2, "a_texcoord0": 6, "a_texcoord1": 7}


def binding_type(value):
    return BINDING_TYPES[value] if isinstance(value, str) else int(value)


# --- The mapping file ---------------------------------------------------------

def short_string(text):
    data = text.encode("utf-8")
    if len(data) > 255:
        raise ValueError("string longer than 255 bytes: " + text)
    return bytes([len(data)]) + data


def write_mapping(m):
    """The bytes of a QSV5 file from its explicit form."""
    out = bytearray(m.get("magic", "QSV5").encode("latin-1"))
    names = m["names"]
    out += struct.pack("<I", len(names))
    for name in names:
        out += short_string(name)
    instances = m["instances"]
    out += struct.pack("<II", len(instances), m["permutations"])
    out.append(m["stage_flags"])
    out += short_string(m.get("label", "main"))
    out.append(len(m["sets"]))
    for s in m["sets"]:
        out += bytes([s["kind"], len(s["slots"])])
        for slot_type, count in s["slots"]:
            out += bytes([binding_type(slot_type), count])
    out += struct.pack("<I", len(m["layouts"]))
    for layout in m["layouts"]:
        out.append(len(layout))
        for entry in layout:
            out += bytes(binding_type(v) if i == 3 else v for i, v in enumerate(entry))
    for instance in instances:
        if not instance.get("present", 1):
            out.append(0)
            continue
        out.append(1)
        out += struct.pack("<I", instance["layout"])
        if m["stage_flags"] & 1:
            attributes = instance.get("attributes", [])
            out.append(len(attributes))
            for attribute in attributes:
                out += bytes(attribute)
        bindings = instance.get("bindings", [])
        out.append(len(bindings))
        for set_index, binding in bindings:
            out += bytes([set_index, binding])
        if len(instance["permutations"]) != m["permutations"]:
            raise ValueError("an instance holds another number of permutations than the file declares")
        for permutation in instance["permutations"]:
            for record in permutation:
                out.append(record[0])
                out += struct.pack("<I", record[1])
                if record[0] == 4:
                    out += struct.pack("<III", *record[2:5])
    return bytes(out)


def write_archive(path, members):
    """A zip of (name, bytes) members, sorted by name, deflated, reproducible."""
    with zipfile.ZipFile(path, "w") as archive:
        for name in sorted(members):
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            archive.writestr(info, members[name], compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)


# --- Programs -----------------------------------------------------------------

def applies(entry, values):
    return all(values[name] in allowed for name, allowed in entry.get("when", {}).items())


def is_absent(program, values):
    return any(all(values[name] in allowed for name, allowed in rule.items()) for rule in program.get("absent", []))


def macros_used(text):
    return set(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", text))


class compiler:
    """glslc over a pool of jobs; one compilation per distinct (stage, source, relevant macros)."""

    def __init__(self, source_folder, jobs):
        self.source_folder = source_folder
        self.pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs)
        self.results = {}
        self.texts = {}

    def request(self, stage, source, defines):
        if source not in self.texts:
            with open(os.path.join(self.source_folder, source), encoding="utf-8") as f:
                self.texts[source] = f.read()
        used = macros_used(self.texts[source])
        key = (stage, source, tuple(sorted((k, v) for k, v in defines.items() if k in used)))
        if key not in self.results:
            self.results[key] = self.pool.submit(self.compile, stage, source, key[2])
        return key

    def compile(self, stage, source, defines):
        with tempfile.TemporaryDirectory() as scratch:
            output = os.path.join(scratch, "out.spv")
            # SPIR-V 1.5, not 1.6: from 1.6 on glslc states the workgroup size
            # with LocalSizeId, which a device may only run with the
            # maintenance4 feature enabled, and the device enables no such feature.
            command = [os.environ.get("GLSLC", "glslc"), "--target-env=vulkan1.3", "--target-spv=spv1.5", "-O",
                       "-fshader-stage=" + GLSLC_STAGES[stage]]
            command += ["-D%s=%s" % (k, v) for k, v in defines]
            command += ["-o", output, os.path.join(self.source_folder, source)]
            done = subprocess.run(command, capture_output=True, text=True)
            if done.returncode != 0:
                raise RuntimeError("glslc failed for %s %s:\n%s" % (source, defines, done.stderr))
            with open(output, "rb") as f:
                return f.read()

    def spirv(self, key):
        return self.results[key].result()


def build_program(program, comp):
    """The archive members and the explicit mapping form of one program."""
    name = program["name"]
    stages = program["stages"]
    graphics = "vertex" in stages
    stage_flags = sum(STAGE_BITS[s] for s in stages)
    switches = program.get("specializations", [])
    groups = program.get("attribute_groups", [])
    permutations = 1 << len(groups) if graphics else 1

    names = []

    def name_index(text):
        if text not in names:
            names.append(text)
        return names.index(text)

    layouts, instances, pending = [], [], []
    total = 1
    for _, count in switches:
        total *= count
    digits = 4 if graphics else 1
    view_flags = program.get("view_flags", [1])
    for index in range(total * digits):
        rest = index
        view_flag = key_flag = 0
        if graphics:
            view_flag, key_flag, rest = rest & 1, (rest >> 1) & 1, rest >> 2
        values = {}
        for switch, count in switches:
            values[switch], rest = rest % count, rest // count
        if (graphics and view_flag not in view_flags) or is_absent(program, values):
            instances.append({"present": 0})
            continue
        defines = dict(program.get("defines", {}))
        defines.update(values)
        if graphics:
            defines.update({"VIEW_FLAG": view_flag, "KEY_FLAG": key_flag})
        layout = []
        for b in program["bindings"]:
            if applies(b, values):
                layout.append([b["set"], b["binding"], b.get("metal", b["binding"]), binding_type(b["type"]),
                               name_index(b["name"]), b["slot"], b.get("count", 1),
                               sum(STAGE_BITS[s] for s in b["stages"])])
        if layout not in layouts:
            layouts.append(layout)
        instance = {"layout": layouts.index(layout), "bindings": [[e[0], e[1]] for e in layout]}
        if graphics:
            instance["attributes"] = [[name_index(a["name"]), a["components"], ATTRIBUTE_SKIP_BYTE[a["name"]]]
                                      for a in program["attributes"] if applies(a, values)]
        stage_requests = []
        for p in range(permutations):
            permutation_defines = dict(defines)
            for bit, group in enumerate(groups):
                if p & (1 << bit):
                    permutation_defines[group] = 1
            stage_requests.append([(stage, comp.request(stage, stages[stage], permutation_defines))
                                   for stage in stages])
        instances.append(instance)
        pending.append((instance, stage_requests))

    ids, members = {}, {}
    for instance, stage_requests in pending:
        instance["permutations"] = []
        for requests in stage_requests:
            records = []
            for stage, key in requests:
                code = comp.spirv(key)
                if code not in ids:
                    ids[code] = len(ids)
                    members["%s_%d.spv" % (name, ids[code])] = code
                record = [STAGE_BITS[stage], ids[code]]
                if stage == "compute":
                    record += program["local_size"]
                records.append(record)
            instance["permutations"].append(records)

    mapping = {"names": names, "stage_flags": stage_flags, "label": "main",
               "sets": program["sets"], "layouts": layouts, "permutations": permutations, "instances": instances}
    return members, mapping


def digest_header(digests):
    lines = ["// Generated by tools/pack_shaders.py: the MD5 digest of every shipped shader",
             "// mapping file, which a module's description must carry.",
             "#pragma once", "", "#include <cstdint>", ""]
    for name, digest in sorted(digests.items()):
        body = ", ".join("0x%02x" % b for b in digest)
        lines.append("inline constexpr std::uint8_t k_shader_mapping_digest_%s[16] = {%s};" % (name, body))
    return "\n".join(lines) + "\n"


def write_if_changed(path, data):
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    with open(path, "wb") as f:
        f.write(data)


def build_programs(source_folder, output_folder, header, descriptions):
    os.makedirs(output_folder, exist_ok=True)
    jobs = max(1, int(os.environ.get("SKYLOOM_JOBS", os.cpu_count() or 1)))
    comp = compiler(source_folder, jobs)
    digests = {}
    for description in descriptions:
        with open(description, encoding="utf-8") as f:
            program = json.load(f)
        members, mapping = build_program(program, comp)
        upper = program["name"].upper()
        write_archive(os.path.join(output_folder, upper + ".QSA"), members)
        data = write_mapping(mapping)
        with open(os.path.join(output_folder, upper + "_MAPPING.QSV"), "wb") as f:
            f.write(data)
        digests[program["name"]] = hashlib.md5(data).digest()
    write_if_changed(header, digest_header(digests).encode("utf-8"))


def main(argv):
    if len(argv) >= 5 and argv[1] == "programs":
        build_programs(argv[2], argv[3], argv[4], argv[5:])
    elif len(argv) == 4 and argv[1] == "mapping":
        with open(argv[2], encoding="utf-8") as f:
            mapping = json.load(f)
        with open(argv[3], "wb") as f:
            f.write(write_mapping(mapping))
    elif len(argv) >= 3 and argv[1] == "archive":
        members = {}
        for entry in argv[3:]:
            member, _, path = entry.partition("=")
            with open(path, "rb") as f:
                members[member] = f.read()
        write_archive(argv[2], members)
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
