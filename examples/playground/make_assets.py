#!/usr/bin/env python3
# Writes the playground's pictures into resources/ (run again after changing them here).
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(path, width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, "resources", path), "wb") as f:
        f.write(data)


def ball(x, y):
    d = math.hypot(x - 15.5, y - 15.5)
    if d > 15.5:
        return (0, 0, 0, 0)
    shade = 1.0 - 0.35 * (math.hypot(x - 11, y - 10) / 22)
    return (int(240 * shade), int(120 * shade), int(40 * shade), 255)


def crate(x, y):
    edge = x < 3 or y < 3 or x > 28 or y > 28 or abs(x - y) < 2
    return (110, 70, 30, 255) if edge else (170, 120, 60, 255)


def ground(x, y):
    return (60, 150, 60, 255) if y > 4 else (120, 200, 90, 255)


def bird(x, y):
    if math.hypot((x - 16) / 15.5, (y - 12) / 11.5) > 1:
        return (0, 0, 0, 0)
    if math.hypot(x - 23, y - 8) < 2.5:
        return (20, 20, 20, 255)  # the eye, facing right
    return (250, 210, 40, 255)


os.makedirs(os.path.join(HERE, "resources"), exist_ok=True)
png("ball.png", 32, 32, ball)
png("crate.png", 32, 32, crate)
png("ground.png", 32, 32, ground)
png("bird.png", 32, 24, bird)
