#!/usr/bin/env python3
"""Converts a Wavefront OBJ file into a zav model file (.p3d).

Usage: tools/obj2p3d.py input.obj output.p3d [--scale S] [--flip]

Reads `v` (positions), `vt` (texture coordinates) and `f` (faces; polygons
are cut into fans). Each `usemtl` name starts a new face group, numbered 0,
1, 2 ... in order of first use; the numbers are printed so scripts can give
each group a material with p3d_material. Faces must be wound clockwise as
seen from their visible side (the usual OBJ winding is counter-clockwise:
pass --flip to turn it). Texture v is flipped (OBJ counts it from the
bottom). The model file holds at most 65535 vertices and faces.
"""
import math
import struct
import sys


def convert(lines, scale=1.0, flip=False):
    positions, uvs, faces, groups = [], [], [], {}
    group = 0
    for line in lines:
        parts = line.split()
        if not parts or parts[0].startswith('#'):
            continue
        if parts[0] == 'v':
            positions.append(tuple(float(x) * scale for x in parts[1:4]))
        elif parts[0] == 'vt':
            u = float(parts[1])
            v = float(parts[2]) if len(parts) > 2 else 0.0
            uvs.append((u, 1.0 - v))
        elif parts[0] == 'usemtl':
            group = groups.setdefault(' '.join(parts[1:]), len(groups))
        elif parts[0] == 'f':
            corners = []
            for p in parts[1:]:
                refs = p.split('/')
                vi = int(refs[0])
                vi = vi - 1 if vi > 0 else len(positions) + vi
                ti = None
                if len(refs) > 1 and refs[1]:
                    ti = int(refs[1])
                    ti = ti - 1 if ti > 0 else len(uvs) + ti
                corners.append((vi, ti))
            for k in range(1, len(corners) - 1):
                tri = [corners[0], corners[k], corners[k + 1]]
                if flip:
                    tri = [tri[0], tri[2], tri[1]]
                faces.append((tri, group))
    if len(positions) > 65535 or len(faces) > 65535:
        raise ValueError('more than 65535 vertices or faces')
    for tri, _ in faces:
        for vi, ti in tri:
            if not 0 <= vi < len(positions):
                raise ValueError('a face names vertex %d of %d' % (vi + 1, len(positions)))
            if ti is not None and not 0 <= ti < len(uvs):
                raise ValueError('a face names texture coordinate %d of %d' % (ti + 1, len(uvs)))
    radius = max((math.sqrt(x * x + y * y + z * z) for x, y, z in positions), default=0.0)
    out = bytearray(struct.pack('<HHf', len(positions), len(faces), radius))
    for p in positions:
        out += struct.pack('<3f', *p)
    for tri, g in faces:
        out += struct.pack('<3H', *(vi for vi, _ in tri))
        for _, ti in tri:
            out += struct.pack('<2f', *(uvs[ti] if ti is not None else (0.0, 0.0)))
        out += struct.pack('<B', min(g, 255))
    return bytes(out), groups


def main(argv):
    args = [a for a in argv[1:] if not a.startswith('--')]
    if len(args) != 2:
        sys.stderr.write(__doc__)
        return 2
    scale = 1.0
    if '--scale' in argv:
        scale = float(argv[argv.index('--scale') + 1])
        args = [a for a in args if a != argv[argv.index('--scale') + 1]]
    with open(args[0], encoding='utf-8', errors='replace') as f:
        data, groups = convert(f, scale, '--flip' in argv)
    with open(args[1], 'wb') as f:
        f.write(data)
    for name, number in sorted(groups.items(), key=lambda kv: kv[1]):
        print('group %d: %s' % (number, name))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
