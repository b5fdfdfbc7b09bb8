#!/usr/bin/env python3
"""Builds a sample distribution of the simulator from a folder tree, as the
download servers and the lookup service publish it, for tests and benchmarks.

  make_sample_distribution.py --tree TREE --out OUT [--name NAME] [--build N]
      [--server HOST/PATH ...] [--zip-file REL ...] [--zip-folder REL ...]
      [--seven-file REL ...]
      [--system REL=N ...] [--extras REL=BITS ...] [--scenery REL=A,B,C,D ...]
      [--earlier REL=MD5[@BUILD] ...] [--gone REL ...] [--only-server-list]
      [--beta-tree TREE --beta-name NAME [--beta-build N]]
      [--disc-out DISCS [--disc2 REL ...]]

Writes:
  OUT/_lookup_12_/server_list_12.txt   the server list (version 1100, SERVERS)
  OUT/NAME/directory.txt.zip           the install directory, zipped
  OUT/NAME/...                         the packages:
      a plain file under its own path,
      --zip-file REL: REL + ".zip" holding the file under its bare name,
      --zip-folder REL: REL + ".zip" holding every file directly in that
                        folder under its bare name,
      --seven-file REL: REL + ".7z" (compression kind 128), which the
                        installer reads as a zip archive like every packed
                        kind, so it holds the file under its bare name.

The install directory lists every file of the tree with its MD5, and:
      --system REL=N: the file is meant for system N only (1 macOS, 2
                      Windows, 3 Linux);
      --extras REL=BITS: the file carries the extras bits (0x10, 0x20);
      --scenery REL=A,B,C,D: a scenery file covering the cells from
                      longitude band A and latitude band B to longitude
                      band C and latitude band D (10-degree bands from -180
                      and -90, inclusive);
      --earlier REL=MD5[@BUILD]: an earlier version of the path, listed
                      before the current one with that checksum and build
                      (default: one below --build); several may be given;
      --gone REL: the path, not in the tree, listed with the checksum "GONE"
                      (the installation must not contain it); no package.

A beta build, when --beta-tree is given, is a second distribution of its own
tree under OUT/BETA-NAME (the same packing and file options apply), named by
the server list's BETA line with --beta-build (default --build + 1) as
BETA_VERSION; the FINAL and FULL lines keep NAME.

--disc-out DISCS also writes the distribution as a set of two installation
discs: DISCS/disc1/ holds "dvd_version.txt" (version 1200, VERSION NAME) and
NAME/directory.txt.zip, whose directory lists the first disc's files, then
the second's, placing each on its disc with "DISK n" lines (0 the first
disc), so that an installation reads the discs in turn; each disc's NAME/
folder holds the packages of its files. --disc2 REL puts a file on the second disc
(DISCS/disc2/, which carries the marker too); every other file is on the first.

Serve OUT with tools/fixture_server.py and give the servers as
"127.0.0.1:PORT/" (host up to the first '/', path from there on); a server's
download base is "http://" + host + path and packages are fetched from
base + NAME + "/" + package name. --only-server-list rewrites the server list
alone (e.g. once the port of the fixture server is known).
"""

import argparse
import hashlib
import io
import os
import sys
import zipfile

KIND_PLAIN = 0
KIND_ZIP_FILE = 64
KIND_SEVEN_FILE = 128
KIND_ZIP_FOLDER = 192


def rel_paths(tree):
    out = []
    for folder, dirs, files in os.walk(tree):
        dirs.sort()
        for name in sorted(files):
            full = os.path.join(folder, name)
            out.append(os.path.relpath(full, tree).replace(os.sep, "/"))
    # Files of the top folder first, then by folder and name.
    out.sort(key=lambda p: (p.count("/") > 0, p.rsplit("/", 1)[0] if "/" in p else "", p))
    return out


def folder_of(rel):
    return rel.rsplit("/", 1)[0] + "/" if "/" in rel else ""


def write_zip(path, members):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for arcname, data in members:
            z.writestr(arcname, data)


def server_list_text(name, build, servers, beta_name=None, beta_build=None):
    lines = ["I", "1100 Version", "SERVERS",
             "BETA " + (beta_name or name), "FINAL " + name, "FULL " + name,
             "BETA_VERSION %d" % (beta_build if beta_name else build), "FINAL_VERSION %d" % build]
    for server in servers:
        slash = server.find("/")
        host, path = (server, "/") if slash < 0 else (server[:slash], server[slash:])
        lines += ["SERVER " + host, path, server]
    lines += ["MANIFEST " + name + "/directory.txt.zip", "ENDOFLIST"]
    return "\n".join(lines) + "\n"


def write_server_list(out, name, build, servers, beta_name=None, beta_build=None):
    folder = os.path.join(out, "_lookup_12_")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "server_list_12.txt"), "w", newline="\n") as f:
        f.write(server_list_text(name, build, servers, beta_name, beta_build))


def parse_options(args, p):
    opts = {}
    opts["zip_files"] = set(args.zip_file)
    opts["seven_files"] = set(args.seven_file)
    opts["zip_folders"] = {f.rstrip("/") + "/" for f in args.zip_folder}
    systems = {}
    for item in args.system:
        rel, _, value = item.partition("=")
        systems[rel] = int(value)
    opts["systems"] = systems
    extras = {}
    for item in args.extras:
        rel, _, value = item.partition("=")
        extras[rel] = int(value, 0) & 0x30
    opts["extras"] = extras
    regions = {}
    for item in args.scenery:
        rel, _, value = item.partition("=")
        bounds = [int(v) for v in value.split(",")]
        if len(bounds) != 4:
            p.error("--scenery %s: four bounds wanted" % item)
        regions[rel] = bounds
    opts["regions"] = regions
    earlier = {}
    for item in args.earlier:
        rel, _, value = item.partition("=")
        md5, _, build = value.partition("@")
        earlier.setdefault(rel, []).append((int(build) if build else args.build - 1, md5))
    opts["earlier"] = earlier
    opts["gone"] = set(args.gone)
    return opts


def build_distribution(tree, build, opts, p, package_folder_of):
    """Writes the packages of the tree, each under package_folder_of(rel), and
    returns the install directory's lines as (disc-free) tuples (rel, line)."""
    paths = rel_paths(tree)
    gone = opts["gone"]
    if gone & set(paths):
        p.error("--gone names files of the tree: " + ", ".join(sorted(gone & set(paths))))
    contents = {}
    for rel in paths:
        with open(os.path.join(tree, rel), "rb") as f:
            contents[rel] = f.read()

    kinds = {}
    for rel in paths:
        if folder_of(rel) in opts["zip_folders"]:
            kinds[rel] = KIND_ZIP_FOLDER
        elif rel in opts["zip_files"]:
            kinds[rel] = KIND_ZIP_FILE
        elif rel in opts["seven_files"]:
            kinds[rel] = KIND_SEVEN_FILE
        else:
            kinds[rel] = KIND_PLAIN

    download_kb = {}
    for folder in sorted(opts["zip_folders"]):
        members = [(r.rsplit("/", 1)[-1], contents[r]) for r in paths if folder_of(r) == folder]
        if not members:
            continue
        holders = {package_folder_of(r) for r in paths if folder_of(r) == folder}
        size = 0
        for holder in sorted(holders):
            archive = os.path.join(holder, folder.rstrip("/") + ".zip")
            write_zip(archive, members)
            size = os.path.getsize(archive)
        share = size / 1024.0 / len(members)
        for r in paths:
            if folder_of(r) == folder:
                download_kb[r] = share
    for rel in paths:
        target = os.path.join(package_folder_of(rel), rel)
        if kinds[rel] in (KIND_ZIP_FILE, KIND_SEVEN_FILE):
            package = target + (".zip" if kinds[rel] == KIND_ZIP_FILE else ".7z")
            write_zip(package, [(rel.rsplit("/", 1)[-1], contents[rel])])
            download_kb[rel] = os.path.getsize(package) / 1024.0
        elif kinds[rel] == KIND_PLAIN:
            os.makedirs(os.path.dirname(target) or ".", exist_ok=True)
            with open(target, "wb") as f:
                f.write(contents[rel])
            download_kb[rel] = len(contents[rel]) / 1024.0

    listed = sorted(paths + sorted(gone),
                    key=lambda p: (p.count("/") > 0, p.rsplit("/", 1)[0] if "/" in p else "", p))
    entries = []
    for rel in listed:
        flags = kinds.get(rel, KIND_PLAIN) | (opts["systems"].get(rel, 0) & 3) | opts["extras"].get(rel, 0)
        region = opts["regions"].get(rel, [0, 0, 0, 0])
        if rel in opts["regions"]:
            flags |= 8
        if rel in gone:
            md5, download, installed = "GONE", 0.0, 0.0
        else:
            md5 = hashlib.md5(contents[rel]).hexdigest()
            download, installed = download_kb[rel], len(contents[rel]) / 1024.0
        versions = sorted(opts["earlier"].get(rel, [])) + [(build, md5)]
        for version_build, checksum in versions:
            entries.append((rel, "FILE %d %d %d %d %d %d %.3f %.3f %s %s" % (
                flags, version_build, region[0], region[1], region[2], region[3], download, installed, checksum,
                rel.rsplit("/", 1)[-1])))
    return entries


def directory_text(entries, disc_of=None):
    lines = ["I", "1100 Version", "INSTALLER"]
    current_dir = ""
    current_disc = None
    for rel, line in entries:
        folder = folder_of(rel)
        if folder != current_dir:
            lines.append("DIR " + folder)
            current_dir = folder
        if disc_of is not None and disc_of(rel) != current_disc:
            current_disc = disc_of(rel)
            lines.append("DISK %d" % current_disc)
        lines.append(line)
    return ("\n".join(lines) + "\n").encode("utf-8")


def write_disc_marker(root, name):
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "dvd_version.txt"), "w", newline="\n") as f:
        f.write("I\n1200 Version\nDVD\nVERSION %s\n" % name)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--tree")
    p.add_argument("--out", required=True)
    p.add_argument("--name", default="sample")
    p.add_argument("--build", type=int, default=1000)
    p.add_argument("--server", action="append", default=[])
    p.add_argument("--zip-file", action="append", default=[])
    p.add_argument("--zip-folder", action="append", default=[])
    p.add_argument("--seven-file", action="append", default=[])
    p.add_argument("--system", action="append", default=[], help="REL=N: target system of one file")
    p.add_argument("--extras", action="append", default=[], help="REL=BITS: extras bits of one file")
    p.add_argument("--scenery", action="append", default=[], help="REL=A,B,C,D: scenery region of one file")
    p.add_argument("--earlier", action="append", default=[], help="REL=MD5[@BUILD]: an earlier version")
    p.add_argument("--gone", action="append", default=[], help="REL: a path listed as GONE")
    p.add_argument("--only-server-list", action="store_true")
    p.add_argument("--beta-tree", help="TREE of a beta build, published under --beta-name")
    p.add_argument("--beta-name", help="folder of the beta build")
    p.add_argument("--beta-build", type=int, help="build number of the beta (default --build + 1)")
    p.add_argument("--disc-out", help="DISCS: also write the distribution as two installation discs")
    p.add_argument("--disc2", action="append", default=[], help="REL: a file on the second disc")
    args = p.parse_args(argv)
    if bool(args.beta_tree) != bool(args.beta_name):
        p.error("--beta-tree and --beta-name go together")
    if args.beta_name == args.name:
        p.error("--beta-name must differ from --name")
    beta_build = args.beta_build if args.beta_build is not None else args.build + 1

    write_server_list(args.out, args.name, args.build, args.server,
                      args.beta_name if args.beta_tree else None, beta_build)
    if args.only_server_list:
        return 0
    if not args.tree:
        p.error("--tree is required")

    opts = parse_options(args, p)
    dist = os.path.join(args.out, args.name)
    os.makedirs(dist, exist_ok=True)
    entries = build_distribution(args.tree, args.build, opts, p, lambda rel: dist)
    write_zip(os.path.join(dist, "directory.txt.zip"), [("directory.txt", directory_text(entries))])

    if args.beta_tree:
        beta_dist = os.path.join(args.out, args.beta_name)
        os.makedirs(beta_dist, exist_ok=True)
        beta_entries = build_distribution(args.beta_tree, beta_build, opts, p, lambda rel: beta_dist)
        write_zip(os.path.join(beta_dist, "directory.txt.zip"), [("directory.txt", directory_text(beta_entries))])

    if args.disc_out:
        second = set(args.disc2)
        unknown = second - set(rel_paths(args.tree))
        if unknown:
            p.error("--disc2 names files not in the tree: " + ", ".join(sorted(unknown)))
        discs = [os.path.join(args.disc_out, "disc1"), os.path.join(args.disc_out, "disc2")]
        for root in discs:
            write_disc_marker(root, args.name)
            os.makedirs(os.path.join(root, args.name), exist_ok=True)
        disc_of = lambda rel: 1 if rel in second else 0
        disc_entries = build_distribution(args.tree, args.build, opts, p,
                                          lambda rel: os.path.join(discs[disc_of(rel)], args.name))
        disc_entries = sorted(disc_entries, key=lambda entry: disc_of(entry[0]))
        write_zip(os.path.join(discs[0], args.name, "directory.txt.zip"),
                  [("directory.txt", directory_text(disc_entries, disc_of))])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
