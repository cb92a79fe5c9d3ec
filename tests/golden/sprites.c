// Sprites: every transform kind, per-pixel alpha, layers, a rotated and
// scaled parent with its child, and a sprite moved away from another it
// covered (the lower one is redrawn only where it was uncovered).
char *put(int layer, int x, int y, int plane, int *mode) {
  return sp_set(layer, 2, x, y, plane, 0, mode);
}

int main() {
  int bg, img, alpha, info[6], x, y, r[4], out[4], mode[3];
  char *s, *parent, *child, *under, *over, *p;
  galloc(&bg, 160, 120, 24);
  gfill(bg, 0, 0x202830);
  for (x = 0; x < 160; x += 16) {
    r[0] = x; r[1] = 0; r[2] = x + 8; r[3] = 120;
    gfill(bg, r, 0x303848);
  }
  // An image whose corners tell mirrors apart.
  galloc(&img, 16, 12, 24);
  gfill(img, 0, 0xC02020);
  r[0] = 0; r[1] = 0; r[2] = 6; r[3] = 4;
  gfill(img, r, 0xFFFF40);
  r[0] = 10; r[1] = 8; r[2] = 16; r[3] = 12;
  gfill(img, r, 0x4040FF);
  // A 32-bit image with an alpha ramp from left to right.
  galloc(&alpha, 16, 16, 32);
  gfill(alpha, 0, 0x40FF40);
  ginfo(alpha, info);
  for (y = 0; y < 16; y++)
    for (x = 0; x < 16; x++) *(char *)(info[3] + y * info[4] + x * 4 + 3) = x * 17;
  mode[0] = BLEND_ALPHA | (255 << 16);
  mode[1] = 0;
  mode[2] = 0;

  sp_flag(0);
  sp_setbg(bg);
  put(0, 4, 4, img, 0);
  s = put(0, 28, 4, img, 0);
  *(s + SP_MIRRORX) = 1;
  s = put(0, 52, 4, img, 0);
  *(s + SP_MIRRORY) = 1;
  s = put(0, 76, 4, img, 0);
  *(int *)(s + SP_SCALEX) = 0x20000;
  *(int *)(s + SP_SCALEY) = 0x18000;
  s = put(0, 130, 14, img, 0);
  *(int *)(s + SP_HOTX) = 8;
  *(int *)(s + SP_HOTY) = 6;
  *(short *)(s + SP_ANGLE) = 300;
  s = put(0, 40, 84, img, 0);  // turned about its top-left corner
  *(short *)(s + SP_ANGLE) = 512;
  put(1, 4, 36, alpha, mode);
  put(0, 12, 40, img, 0);  // layer 0: under the alpha image of layer 1
  parent = put(2, 60, 50, img, 0);
  *(int *)(parent + SP_HOTX) = 8;
  *(int *)(parent + SP_HOTY) = 6;
  *(short *)(parent + SP_ANGLE) = 256;
  *(int *)(parent + SP_SCALEX) = 0x18000;
  child = put(2, 20, 0, img, 0);
  *(int *)(child + SP_HOTX) = 8;
  *(int *)(child + SP_HOTY) = 6;
  sp_link(parent, child);
  under = put(3, 100, 70, img, 0);
  over = put(4, 108, 76, alpha, 0);
  sp_draw(-1, out);
  // Move the upper sprite away: the lower one shows again where it was covered.
  *(int *)(over + SP_X) = 120;
  *(int *)(over + SP_Y) = 96;
  *(short *)(over + SP_FLAGS) |= SPF_REDRAW;
  sp_draw(-1, out);
  update(0);
  log_out("%d %d %d %d", out[0], out[1], out[2], out[3]);
  return 0;
}
