// Image effects and a 3D model: a whirl warps a striped picture, water
// ripples run over a second copy, a flame rises along the bottom, and a
// textured cube (data\cube.p3d, made from data\cube.obj with
// tools/obj2p3d.py) turns in the middle. Runs until the window is closed,
// or for the number of frames [Effects] Frames gives (headless.ini: 60).
//   zav examples/effects
//   zav --headless --config examples/effects/headless.ini --screenshot e.png examples/effects
#include "../../include/zav/zav.h"

int main() {
  int pic, tex, flame, cube, t, frame, frames, x, r[4], mat[3], info[6];
  float pos[3], ang[3], cam[3], light[4];
  frames = ini_geti("Effects", "Frames", 0);
  srand(7);

  // A striped picture for the warps, in the page's pixel size (the grid
  // warps copy pixels as they are).
  ginfo(0, info);
  galloc(&pic, 256, 256, info[2]);
  for (x = 0; x < 256; x += 16) {
    r[0] = x; r[1] = 0; r[2] = x + 16; r[3] = 256;
    gfill(pic, r, (x << 16) | ((255 - x) << 8) | 0x80);
    r[0] = 0; r[1] = x; r[2] = 256; r[3] = x + 4;
    gfill(pic, r, 0xFFFFFF);
  }
  // The cube's texture: a checker board.
  galloc(&tex, 64, 64, 24);
  for (x = 0; x < 64; x++) {
    r[0] = (x & 7) * 8; r[1] = (x >> 3) * 8; r[2] = r[0] + 8; r[3] = r[1] + 8;
    gfill(tex, r, ((x + (x >> 3)) & 1) ? 0xFFD040 : 0x3050C0);
  }
  galloc(&flame, 640, 80, info[2]);

  r[0] = 0; r[1] = 0; r[2] = 320; r[3] = 400;
  ef_init(0, 0, r, pic, 0);
  r[0] = 320; r[2] = 640;
  ef_init(1, 0, r, pic, 0);

  p3d_init(0, 400.0, 0.5, 0);
  cube = p3d_load("data\\cube.p3d");
  if (!cube) return 1;
  mat[0] = 0xFFFFFF; mat[1] = p3d_tex(tex); mat[2] = 5;  // texture, smooth light
  p3d_material(cube, 0, mat);
  mat[2] = 4;  // texture, flat light
  p3d_material(cube, 1, mat);
  light[0] = 1.0; light[1] = 0.9; light[2] = 0.8; light[3] = 0.0;  // directional
  cam[0] = 0.0; cam[1] = 0.0; cam[2] = 0.0;

  for (frame = 0; frames == 0 || frame < frames; frame++) {
    ef_whirl(0, 400 + (frame * 37) % 800);
    if (frame % 8 == 0) ef_blob(1, -1, -1, 40, 300);
    ef_water(1);

    // Feed the flame with random embers on its last row, then let it rise.
    for (x = 0; x < 640; x += 8) {
      r[0] = x; r[1] = 79; r[2] = x + 8; r[3] = 80;
      t = rand() & 255;
      gfill(flame, r, (t << 16) | ((t >> 1) << 8));
    }
    for (t = 0; t < 4; t++) fire(flame, 0);
    gcopy(0, 0, 400, flame, 0, 0);

    p3d_clear();
    ang[0] = 0.0; ang[1] = 0.0; ang[2] = 0.0;
    p3d_view(cam, ang);
    p3d_env(0.35, 0.35, 0.35);
    p3d_light(light, 0.6, 0.5, 0.0);
    pos[0] = 0.0; pos[1] = 0.3; pos[2] = 6.0;
    ang[0] = frame * 0.031; ang[1] = frame * 0.047; ang[2] = 0.2;
    p3d_setobj(cube, pos, ang);
    p3d_render();

    update(0);
    sleep(16);
  }
  p3d_uninit();
  return 0;
}
