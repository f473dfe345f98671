#!/usr/bin/env python3
"""Compares two renderings of the editor: the GDI+ screenshot of the Windows
build and the cairo picture of the Linux build.

Fonts and anti-aliasing differ between the two drawing layers, so pixels are
not compared one by one: both images are cut into the same grid of blocks and
the blocks' mean colours are compared: each region of 40 pixels must agree
within a tolerance, and blocks of 10 pixels must agree on average. A missing
card, a wrong colour, a layout shifted by a few pixels or missing text all
fail one or the other; a different type face or anti-aliasing does not.

usage: compare_screenshots.py WINDOWS.png CAIRO.png [--region N] [--tolerance T]
                              [--detail N] [--average A]
Exit status 0 when they match, 1 when they do not, 2 on unreadable input.
"""

import argparse
import struct
import sys
import zlib


def read_png(path):
    """Returns (width, height, rows) with rows as lists of (r, g, b); 8-bit
    greyscale, RGB and RGBA without interlacing, as both writers produce."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos = 8
    idat = []
    width = height = depth = colour = interlace = None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    channels = {0: 1, 2: 3, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace != 0:
        raise ValueError(f"{path}: unsupported PNG layout (depth {depth}, colour type {colour})")
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        unfilter(kind, line, previous, channels)
        rows.append(line)
        previous = line
    return width, height, rows, channels


def unfilter(kind, line, previous, bpp):
    if kind == 0:
        return
    for i in range(len(line)):
        left = line[i - bpp] if i >= bpp else 0
        up = previous[i]
        if kind == 1:
            line[i] = (line[i] + left) & 0xFF
        elif kind == 2:
            line[i] = (line[i] + up) & 0xFF
        elif kind == 3:
            line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
        elif kind == 4:
            upper_left = previous[i - bpp] if i >= bpp else 0
            p = left + up - upper_left
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
            predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else upper_left)
            line[i] = (line[i] + predictor) & 0xFF
        else:
            raise ValueError(f"unknown PNG filter {kind}")


def block_means(image, block):
    """Mean (r, g, b) of each block of block x block pixels, row by row."""
    width, height, rows, channels = image
    columns = (width + block - 1) // block
    lines = (height + block - 1) // block
    sums = [[[0, 0, 0] for _ in range(columns)] for _ in range(lines)]
    counts = [[0] * columns for _ in range(lines)]
    offsets = (0, 0, 0) if channels == 1 else (0, 1, 2)
    for y, row in enumerate(rows):
        cells = sums[y // block]
        for column in range(columns):
            first = column * block * channels
            last = min(width, (column + 1) * block) * channels
            cell = cells[column]
            for c, offset in enumerate(offsets):
                cell[c] += sum(row[first + offset:last:channels])
            counts[y // block][column] += last // channels - first // channels
    return [[tuple(v / n for v in cell) for cell, n in zip(line, count)] for line, count in zip(sums, counts)]


def block_differences(first, second, block):
    """Each block's largest per-channel difference of the two mean colours,
    with the block's corner, largest first."""
    differences = []
    for y, (line_a, line_b) in enumerate(zip(block_means(first, block), block_means(second, block))):
        for x, (ca, cb) in enumerate(zip(line_a, line_b)):
            differences.append((max(abs(p - q) for p, q in zip(ca, cb)), x * block, y * block))
    differences.sort(reverse=True)
    return differences


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("windows")
    parser.add_argument("cairo")
    parser.add_argument("--region", type=int, default=40, help="region block size in pixels (default 40)")
    parser.add_argument("--tolerance", type=float, default=24.0,
                        help="largest allowed difference of one region's mean, per channel (default 24)")
    parser.add_argument("--detail", type=int, default=10, help="detail block size in pixels (default 10)")
    parser.add_argument("--average", type=float, default=2.6,
                        help="largest allowed average difference of the detail blocks (default 2.6)")
    args = parser.parse_args()
    try:
        first = read_png(args.windows)
        second = read_png(args.cairo)
    except (OSError, ValueError, zlib.error) as error:
        print(f"compare_screenshots: {error}", file=sys.stderr)
        return 2
    if first[:2] != second[:2]:
        print(f"sizes differ: {first[0]}x{first[1]} and {second[0]}x{second[1]}")
        return 1

    # Regions: every area has the other's colours (cards, knobs, text blocks).
    regions = block_differences(first, second, args.region)
    failing = [r for r in regions if r[0] > args.tolerance]
    print(f"{len(regions)} regions of {args.region} px: largest difference {regions[0][0]:.1f} at "
          f"({regions[0][1]}, {regions[0][2]}), {len(failing)} above {args.tolerance}")
    for difference, x, y in failing[:20]:
        print(f"  region at ({x}, {y}): {difference:.1f}")
    # Detail: on average, small blocks agree too, which a layout shifted by a
    # few pixels or a missing element does not.
    details = block_differences(first, second, args.detail)
    average = sum(d[0] for d in details) / len(details)
    print(f"{len(details)} blocks of {args.detail} px: average difference {average:.2f} (at most {args.average})")
    return 1 if failing or average > args.average else 0


if __name__ == "__main__":
    sys.exit(main())
