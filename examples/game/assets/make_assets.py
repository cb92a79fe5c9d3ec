#!/usr/bin/env python3
"""Makes the game's data: block tiles, the backdrop tile, sound effects and
the title tune. Everything is drawn and synthesised here, so the game ships
only its own art. Writes into assets/data/ beside this script; the build packs
that folder into data.bin.

    python3 examples/game/assets/make_assets.py
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
CELL = 20

# The seven piece colours, then the grey of the well's walls.
COLOURS = [
    (40, 200, 230),   # I
    (50, 90, 220),    # J
    (240, 150, 40),   # L
    (240, 220, 50),   # O
    (70, 200, 80),    # S
    (170, 70, 210),   # T
    (220, 60, 60),    # Z
    (110, 110, 130),  # wall
]


def png(path, width, height, rows):
    """rows: list of bytes objects, RGB per pixel."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\0" + r for r in rows)
    head = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bmp(path, width, height, pixel):
    """A 24-bit bottom-up BMP; pixel(x, y) gives (r, g, b)."""
    stride = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        data += row + b"\0" * (stride - len(row))
    head = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(head + info + data)


def tiles():
    """One 20 x 20 bevelled block per colour, side by side."""
    rows = []
    for y in range(CELL):
        row = bytearray()
        for c in COLOURS:
            for x in range(CELL):
                edge = min(x, y, CELL - 1 - x, CELL - 1 - y)
                if edge == 0:
                    k = 0.35                     # dark outline
                elif edge < 3:
                    k = 1.35 if x + y < CELL else 0.7  # light top-left, shade bottom-right
                else:
                    k = 1.0 - 0.012 * (x + y)    # a soft slope across the face
                row += bytes(max(0, min(255, int(v * k))) for v in c)
        rows.append(bytes(row))
    png(os.path.join(OUT, "tiles.png"), CELL * len(COLOURS), CELL, rows)


def backdrop():
    """A 32 x 32 tile of dark blue with a faint diagonal weave."""
    def pixel(x, y):
        v = 1 if (x + y) % 16 < 2 or (x - y) % 16 < 2 else 0
        return (14 + 8 * v, 18 + 10 * v, 40 + 18 * v)
    bmp(os.path.join(OUT, "backdrop.bmp"), 32, 32, pixel)


RATE = 22050


def wave(name, samples):
    data = b"".join(struct.pack("<h", max(-32767, min(32767, int(s)))) for s in samples)
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" +
                b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(data)) + data)


def tone(freqs, seconds, volume=9000, shape="square", decay=6.0):
    """A tone gliding through `freqs` (one per equal part), with an exponential decay."""
    n = int(RATE * seconds)
    out, phase = [], 0.0
    for i in range(n):
        part = min(len(freqs) - 1, i * len(freqs) // n)
        phase += freqs[part] / RATE
        if shape == "square":
            v = 1.0 if phase % 1.0 < 0.5 else -1.0
        elif shape == "noise":
            v = ((hash((i // 3) * 2654435761) & 0xFFFF) / 32768.0) - 1.0
        else:
            v = math.sin(2 * math.pi * phase)
        env = math.exp(-decay * i / n) * min(1.0, (n - i) / 200.0)
        out.append(v * volume * env)
    return out


def sounds():
    wave("move.wav", tone([880], 0.04, 5000))
    wave("rotate.wav", tone([660, 990], 0.07, 6000))
    wave("lock.wav", tone([140, 90], 0.10, 9000, "sine", 8.0))
    wave("clear.wav", tone([523, 659, 784, 1047], 0.36, 8000, "square", 2.5))
    wave("level.wav", tone([784, 988, 1175, 1568, 1175, 1568], 0.5, 7000, "square", 1.5))
    wave("over.wav", tone([392, 330, 262, 196], 0.9, 9000, "square", 1.2))


def varlen(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def title_tune():
    """A format 0 Standard MIDI File: a lead on channel 0 and a bass on channel 1,
    eight bars of 4/4 at 132 beats a minute, 96 ticks a beat."""
    q = 96
    lead = [  # (note, beats); 0 is a rest
        (76, 1), (71, .5), (72, .5), (74, 1), (72, .5), (71, .5),
        (69, 1), (69, .5), (72, .5), (76, 1), (74, .5), (72, .5),
        (71, 1.5), (72, .5), (74, 1), (76, 1),
        (72, 1), (69, 1), (69, 2),
        (0, .5), (74, 1), (77, .5), (81, 1), (79, .5), (77, .5),
        (76, 1.5), (72, .5), (76, 1), (74, .5), (72, .5),
        (71, 1), (71, .5), (72, .5), (74, 1), (76, 1),
        (72, 1), (69, 1), (69, 2),
    ]
    bass = [45, 52, 45, 52, 40, 47, 40, 47, 45, 52, 45, 52, 44, 52, 45, 52] * 2
    events = []  # (tick, order, bytes)
    t = 0
    for note, beats in lead:
        length = int(beats * q)
        if note:
            events.append((t, 1, bytes((0x90, note, 100))))
            events.append((t + length - 8, 0, bytes((0x80, note, 0))))
        t += length
    for i, note in enumerate(bass):
        start = i * 2 * q
        events.append((start, 1, bytes((0x91, note, 80))))
        events.append((start + 2 * q - 12, 0, bytes((0x81, note, 0))))
    events.sort(key=lambda e: (e[0], e[1]))
    track = bytearray()
    track += varlen(0) + bytes((0xFF, 0x51, 3)) + (60000000 // 132).to_bytes(3, "big")
    track += varlen(0) + bytes((0xC0, 80))   # lead: square
    track += varlen(0) + bytes((0xC1, 38))   # bass: synth bass
    now = 0
    for tick, _, data in events:
        track += varlen(tick - now) + data
        now = tick
    track += varlen(q) + bytes((0xFF, 0x2F, 0))
    with open(os.path.join(OUT, "title.mid"), "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, q) + b"MTrk" + struct.pack(">I", len(track)) + track)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    tiles()
    backdrop()
    sounds()
    title_tune()
