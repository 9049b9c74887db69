#!/usr/bin/env python3
"""Decodes a PNG file (8-bit RGB or RGBA, not interlaced, as a browser's
screenshot is) and prints its width, height, the number of distinct colours
and the number of pixels of the colour given as RRGGBB, on one line."""
import struct
import sys
import zlib


def paeth(left, up, corner):
    estimate = left + up - corner
    pa, pb, pc = abs(estimate - left), abs(estimate - up), abs(estimate - corner)
    if pa <= pb and pa <= pc:
        return left
    return up if pb <= pc else corner


def main():
    data = open(sys.argv[1], "rb").read()
    wanted = bytes.fromhex(sys.argv[2])
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("not a PNG file")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or colour_type not in (2, 6) or interlace:
        sys.exit("unsupported PNG form")
    size = 3 if colour_type == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * size
    previous = bytearray(stride)
    colours, matching = set(), 0
    for row in range(height):
        start = row * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for index in range(stride):
            left = line[index - size] if index >= size else 0
            up = previous[index]
            corner = previous[index - size] if index >= size else 0
            if kind == 1:
                line[index] = (line[index] + left) & 255
            elif kind == 2:
                line[index] = (line[index] + up) & 255
            elif kind == 3:
                line[index] = (line[index] + (left + up) // 2) & 255
            elif kind == 4:
                line[index] = (line[index] + paeth(left, up, corner)) & 255
        for index in range(0, stride, size):
            pixel = bytes(line[index:index + 3])
            colours.add(pixel)
            matching += pixel == wanted
        previous = line
    print(width, height, len(colours), matching)


main()
