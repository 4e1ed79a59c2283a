#!/usr/bin/env python3
"""A peer of the engine written with Python's standard library alone, as a user might write
it: urllib downloads each file into ./tmp, hashlib checks its MD5, zipfile unpacks, shutil
copies, json writes version.json. The same steps and order as the engine.

  python_installer.py --ca-file CA --veltra-dir DIR --board-dir DIR --sdk-version V
                      --kordex-version V OP MD5 URL [OP MD5 URL ...]
"""

import argparse
import hashlib
import json
import os
import shutil
import ssl
import sys
import urllib.request
import zipfile

PIECE = 1024 * 1024


def fetch(url, local, context):
    with urllib.request.urlopen(url, context=context) as response, open(local, "wb") as output:
        shutil.copyfileobj(response, output, PIECE)


def md5_of(local):
    digest = hashlib.md5()
    with open(local, "rb") as source:
        for piece in iter(lambda: source.read(PIECE), b""):
            digest.update(piece)
    return digest.hexdigest()


def unpack(local, target):
    with zipfile.ZipFile(local) as archive:
        archive.extractall(target)


def install(args):
    context = ssl.create_default_context(cafile=args.ca_file)
    shutil.rmtree("tmp", ignore_errors=True)
    os.makedirs("tmp")
    copies = 0
    triples = args.steps
    for op, expected, url in zip(triples[0::3], triples[1::3], triples[2::3]):
        local = os.path.join("tmp", url.rsplit("/", 1)[-1])
        fetch(url, local, context)
        if md5_of(local) != expected:
            sys.exit("MD5 mismatch for %s" % local)
        if op == "unzip_kx":
            unpack(local, args.veltra_dir)
        elif op == "unzip_code":
            deploy = os.path.join(args.veltra_dir, "deploy")
            for directory in ("ts_source", "source_template"):
                shutil.rmtree(os.path.join(deploy, directory), ignore_errors=True)
            unpack(local, deploy)
        elif op == "copy":
            if copies == 0:
                shutil.rmtree(args.board_dir, ignore_errors=True)
                os.makedirs(args.board_dir)
            shutil.copy(local, args.board_dir)
            copies += 1
    with open(os.path.join(args.veltra_dir, "version.json"), "w") as record:
        json.dump({"sdk_version": args.sdk_version, "kordex_version": args.kordex_version},
                  record, indent=4)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--ca-file", "--veltra-dir", "--board-dir", "--sdk-version",
                   "--kordex-version"):
        parser.add_argument(option, required=True)
    parser.add_argument("steps", nargs="+")
    install(parser.parse_args())
    return 0


if __name__ == "__main__":
    sys.exit(main())
