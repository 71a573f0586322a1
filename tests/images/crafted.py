#!/usr/bin/env python3
"""Tiny image files that lie about their content, made here (none is kept in
the repository), loaded by vyr one process each:

- a header declaring a huge size over a few bytes of data (PNG, TIFF, JPEG)
  is an error at once: vyr's peak memory stays far below what the size would
  take (the pixels of 23170 x 23170 take 2 GiB);
- a JPEG cut short that still ends with its end marker is an error, not an
  image whose missing part is grey; stray bytes between its segments, which
  take no pixel away, are passed over;
- a BMP whose width is 0 is an empty image, read through no null pointer.

Every case must end normally, report the error on standard output and write
nothing on standard error (the sanitizer build reports there).
"""
import io
import os
import resource
import struct
import subprocess
import sys
import tempfile
import zlib

from pil import Image

VYR = sys.argv[1]
HUGE = 23170  # 23170 x 23170 pixels of 4 bytes: just under 2 GiB
PEAK_LIMIT_KB = 768 * 1024  # the sanitizer build alone takes some 200 MB
failures = []


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def huge_png():
    ihdr = struct.pack(">IIBBBBB", HUGE, HUGE, 8, 6, 0, 0, 0)
    idat = zlib.compress(b"\0" * 64)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b"")


def huge_tiff(samples):
    """Little-endian, one strip of 8-bit RGB (3 samples, read row by row) or
    grey (1 sample, through libtiff's RGBA reader) without compression, its
    bytes the 16 after the directory."""
    entries = [
        (256, 4, 1, HUGE),  # ImageWidth
        (257, 4, 1, HUGE),  # ImageLength
        (258, 3, 1, 8),  # BitsPerSample
        (259, 3, 1, 1),  # Compression: none
        (262, 3, 1, 2 if samples == 3 else 1),  # Photometric: RGB or grey (black is 0)
        (273, 4, 1, 0),  # StripOffsets, set below
        (277, 3, 1, samples),  # SamplesPerPixel
        (279, 4, 1, 16),  # StripByteCounts
    ]
    ifd_size = 2 + 12 * len(entries) + 4
    data_at = 8 + ifd_size
    out = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 273:
            value = data_at
        packed = struct.pack("<H", value) + b"\0\0" if kind == 3 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, count) + packed
    return out + struct.pack("<I", 0) + b"\x80" * 16


def small_jpeg(size, progressive=False):
    image = Image.new("RGB", (size, size))
    image.putdata([((x * 37) % 256, (x * 91) % 256, (x * 13) % 256) for x in range(size * size)])
    out = io.BytesIO()
    image.save(out, "JPEG", quality=90, progressive=progressive)
    return out.getvalue()


def jpeg_with_size(data, width, height):
    """The frame header's height and width replaced."""
    at = 2
    while at + 4 <= len(data):
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2 : at + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            return data[: at + 5] + struct.pack(">HH", height, width) + data[at + 9 :]
        at += 2 + length
    raise ValueError("no frame header")


def cut_jpeg(data):
    """The scan cut in its middle, the end marker put back."""
    scan = data.index(b"\xff\xda")
    return data[: scan + (len(data) - scan) // 2] + b"\xff\xd9"


def padded_jpeg(data):
    """Stray bytes after the first segment and before the end marker."""
    first = 4 + struct.unpack(">H", data[4:6])[0]
    return data[:first] + b"\0\0\0" + data[first:-2] + b"\0\0" + data[-2:]


def bmp_width_zero():
    header = struct.pack("<IiiHHIIiiII", 40, 0, 1, 1, 24, 0, 4, 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + 40 + 4, 0, 0, 14 + 40) + header + b"\0" * 4


def run_case(tmp, name, data, want):
    path = os.path.join(tmp, name)
    with open(path, "wb") as f:
        f.write(data)
    script = os.path.join(tmp, "load.vyr")
    with open(script, "w") as f:
        f.write('Vyr []\nprint either error? e: try [i: load %%%s] [e/id] [i/size]\n' % path)
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    p = subprocess.run([VYR, script], capture_output=True, text=True, timeout=120)
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    got = p.stdout.strip()
    problems = []
    if got != want:
        problems.append(f"answered {got!r}, expected {want!r}")
    if p.returncode != 0 or p.stderr:
        problems.append(f"status {p.returncode}, standard error:\n{p.stderr[:2000]}")
    if peak > max(before, PEAK_LIMIT_KB):
        problems.append(f"peak memory {peak // 1024} MB for a file of {len(data)} bytes")
    if problems:
        failures.append(name)
        print(f"FAIL {name} ({len(data)} bytes): " + "; ".join(problems))


def main():
    jpeg = small_jpeg(64)
    with tempfile.TemporaryDirectory() as tmp:
        run_case(tmp, "huge.png", huge_png(), "cannot-open")
        run_case(tmp, "huge-rgb.tif", huge_tiff(3), "cannot-open")
        run_case(tmp, "huge-grey.tif", huge_tiff(1), "cannot-open")
        run_case(tmp, "huge.jpg", jpeg_with_size(small_jpeg(16), 23000, 23000), "cannot-open")
        run_case(tmp, "huge-progressive.jpg", jpeg_with_size(small_jpeg(16, True), 23000, 23000), "cannot-open")
        run_case(tmp, "cut.jpg", cut_jpeg(jpeg), "cannot-open")
        run_case(tmp, "whole.jpg", jpeg, "64x64")
        run_case(tmp, "padded.jpg", padded_jpeg(jpeg), "64x64")
        run_case(tmp, "width-zero.bmp", bmp_width_zero(), "0x1")
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)
    print("crafted images fail cleanly")


main()
