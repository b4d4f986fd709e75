#!/usr/bin/env python3
"""Writes the example's pictures and sound into src/bundles (run once; the outputs are committed)."""
import math
import os
import struct
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(path, width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def icon(x, y):
    # A round badge with a soft edge.
    d = math.hypot(x - 15.5, y - 15.5)
    alpha = max(0, min(255, int((15 - d) * 255)))
    return (240, 180, 40, alpha)


def button(x, y):
    # A framed panel; its sidecar gives the 8-pixel nine-slice border.
    edge = x < 3 or y < 3 or x > 44 or y > 20
    return (30, 60, 110, 255) if edge else (70, 130, 200, 255)


def click(path):
    rate, seconds = 22050, 0.08
    frames = int(rate * seconds)
    samples = b"".join(
        struct.pack("<h", int(9000 * math.sin(2 * math.pi * 880 * i / rate) * (1 - i / frames)))
        for i in range(frames))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples)


png(os.path.join(HERE, "src/bundles/common/icon.png"), 32, 32, icon)
png(os.path.join(HERE, "src/bundles/common/button.png"), 48, 24, button)
click(os.path.join(HERE, "src/bundles/sound_click/click.wav"))
