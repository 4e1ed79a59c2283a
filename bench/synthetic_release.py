"""A synthetic release on disk, laid out as the download host lays out release 1.

The files are made below a server root, under the same URL paths as the built-in table:
a kordex environment zip of a few thousand small files and a few large ones, a deploy-code
zip, a board program and an SD-card image of random bytes (named .img.gz, not compressed).
A second shape of the kordex zip, 50,000 small files and nothing large, lies under a folder
of its own, so that the cost of each member is measured apart from the cost of each byte.
"""

import hashlib
import os
import random
import zipfile
from dataclasses import dataclass, field

MIB = 1024 * 1024

RELEASE_NAME = "q560_lumivo_sdcard_v1.3_kordex_v2.7.0"
KORDEX_PATH = "developer/common/Veltra_Patch/kordex_patch_linux/kordex_patch_2.7.zip"
BOARD_PATH = "developer/common/Veltra_Patch/elf/main_v1.3.elf"
DEPLOY_PATH = "developer/common/Veltra_Patch/deploy_code/v1.0/source_template.zip"
IMAGE_DIR = "developer/q560"

SEED = 560
TEXT_BASE_SIZE = 64 * 1024
WRITE_BLOCK = 4 * MIB


@dataclass
class ServedFile:
    path: str  # below the server root, without a leading "/"
    op: str
    md5: str
    size: int

    @property
    def name(self):
        return self.path.rsplit("/", 1)[-1]


@dataclass
class Release:
    name: str
    steps: list = field(default_factory=list)

    def versions(self):
        """The SDK image version and the kordex version, by the installer's own rule."""
        head, kordex_version = self.name.rsplit("_", 1)
        return head.rsplit("_", 1)[0], kordex_version


@dataclass
class KordexShape:
    small_files: int
    small_max_kib: int
    large_files: int
    large_mib: int


FULL_KORDEX = KordexShape(small_files=3000, small_max_kib=16, large_files=5, large_mib=15)
MANY_FILES_KORDEX = KordexShape(small_files=50000, small_max_kib=4, large_files=0, large_mib=0)
MANY_FILES_FOLDER = "many_files"


def text_base(rng):
    words = [
        "kordex", "board", "sdk", "lumivo", "deploy", "tensor", "graph", "static", "inline",
        "return", "struct", "const", "uint32_t", "#include", "namespace", "template", "=", "{",
        "}", ";", "(", ")", "0x3f", "self", "import", "def", "class", "layer", "quant", "\n",
    ]
    text = " ".join(rng.choice(words) for _ in range(TEXT_BASE_SIZE // 5))
    return text.encode("ascii")[:TEXT_BASE_SIZE]


def text_member(rng, base, index, size):
    """Compressible, source-like bytes, different for every member."""
    start = rng.randrange(0, len(base) - size) if size < len(base) else 0
    header = b"/* member %d */\n" % index
    return (header + base[start:start + size])[:size]


def small_member_name(index):
    kind = ("include/kx", "lib/python3/site-packages/kordex", "share/kordex/models", "bin/tools")
    return "kordex/%s/group%02d/file%05d.%s" % (
        kind[index % 4], index % 37, index, ("h", "py", "json", "sh")[index % 4])


def add_directories(archive, names):
    directories = set()
    for name in names:
        parts = name.split("/")[:-1]
        for depth in range(1, len(parts) + 1):
            directories.add("/".join(parts[:depth]) + "/")
    for directory in sorted(directories):
        archive.writestr(zipfile.ZipInfo(directory), b"")


def write_kordex_zip(path, shape, rng):
    base = text_base(rng)
    small_names = [small_member_name(index) for index in range(shape.small_files)]
    large_names = ["kordex/lib/libkordex_part%d.so" % index for index in range(shape.large_files)]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        add_directories(archive, small_names + large_names)
        for index, name in enumerate(small_names):
            size = rng.randint(1024, shape.small_max_kib * 1024)
            archive.writestr(name, text_member(rng, base, index, size))
        for name in large_names:
            archive.writestr(name, rng.randbytes(shape.large_mib * MIB))
    return shape.small_files + shape.large_files


def write_deploy_zip(path, rng, file_count=300):
    base = text_base(rng)
    names = ["source_template/app%02d/src/module%03d.ts" % (index % 12, index)
             for index in range(file_count)]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        add_directories(archive, names)
        for index, name in enumerate(names):
            archive.writestr(name, text_member(rng, base, index, rng.randint(1024, 12 * 1024)))


def write_random_file(path, size):
    remaining = size
    with open(path, "wb") as output:
        while remaining > 0:
            block = os.urandom(min(WRITE_BLOCK, remaining))
            output.write(block)
            remaining -= len(block)


def md5_of(path):
    digest = hashlib.md5()
    with open(path, "rb") as source:
        for block in iter(lambda: source.read(WRITE_BLOCK), b""):
            digest.update(block)
    return digest.hexdigest()


def served_file(root, path, op):
    local = os.path.join(root, path)
    return ServedFile(path=path, op=op, md5=md5_of(local), size=os.path.getsize(local))


def prepared(root, path):
    local = os.path.join(root, path)
    os.makedirs(os.path.dirname(local), exist_ok=True)
    return local


def make_shared_files(root, kordex_shape):
    """The kordex zip, the board program and the deploy-code zip; returns them and the
    number of kordex members."""
    rng = random.Random(SEED)
    member_count = write_kordex_zip(prepared(root, KORDEX_PATH), kordex_shape, rng)
    write_random_file(prepared(root, BOARD_PATH), 16 * MIB)
    write_deploy_zip(prepared(root, DEPLOY_PATH), rng)
    shared = {
        "kordex": served_file(root, KORDEX_PATH, "unzip_kx"),
        "board": served_file(root, BOARD_PATH, "copy"),
        "deploy": served_file(root, DEPLOY_PATH, "unzip_code"),
    }
    return shared, member_count


def make_kordex_variant(root, shape, folder):
    """A kordex zip of `shape` under `folder`, with the file name of the table's URL; returns
    it and its number of members."""
    path = "%s/%s" % (folder, KORDEX_PATH)
    member_count = write_kordex_zip(prepared(root, path), shape, random.Random(SEED + 1))
    return served_file(root, path, "unzip_kx"), member_count


def make_image(root, image_bytes, image_label):
    """An image of `image_bytes` random bytes under a folder of its own."""
    image_path = "%s/%s/%s.img.gz" % (IMAGE_DIR, image_label, RELEASE_NAME)
    write_random_file(prepared(root, image_path), image_bytes)
    return served_file(root, image_path, "copy")


def release_of(shared, image, kordex=None):
    """Release 1's four steps: kordex, board program, deploy code, image."""
    return Release(RELEASE_NAME, [kordex or shared["kordex"], shared["board"], shared["deploy"],
                                  image])


def unpacked_bytes(shape):
    return (shape.small_files * shape.small_max_kib * 1024
            + shape.large_files * shape.large_mib * MIB)


def space_needed(image_sizes, kordex_shapes):
    """Bytes the bench may hold at its peak: the served files, plus one installation's
    downloads, unpacked kordex files and on_board copies."""
    kordex = max(unpacked_bytes(shape) for shape in kordex_shapes)
    shared = sum(unpacked_bytes(shape) for shape in kordex_shapes) + 16 * MIB + 4 * MIB
    installation = 2 * (max(image_sizes) + 16 * MIB) + 2 * kordex + 8 * MIB
    return shared + sum(image_sizes) + installation
