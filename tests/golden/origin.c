// setorg(16, 0): page column 16 at the left edge and a black 16-pixel strip
// on the right; then a second update with a negative origin over part of it.
int main() {
  int x, r[4];
  for (x = 0; x < 160; x += 8) {
    r[0] = x; r[1] = 0; r[2] = x + 8; r[3] = 120;
    gfill(0, r, (x * 255 / 160) << 16 | (255 - x) << 8 | 0x40);
  }
  r[0] = 0; r[1] = 0; r[2] = 160; r[3] = 4;
  gfill(0, r, 0xFFFFFF);
  setorg(16, 0);
  update(0);
  setorg(-8, -8);
  r[0] = 0; r[1] = 60; r[2] = 80; r[3] = 120;
  update(r);
  return 0;
}
