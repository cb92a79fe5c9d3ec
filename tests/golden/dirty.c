// drt_copy: an 8-bit plane with its own table into the 24-bit page inside
// a few dirty rectangles (one overlapping another), then 2049 rectangles
// that overflow into their bounding box.
int main() {
  int src, x, r[4], table[256], i;
  galloc(&src, 160, 120, 8);
  for (x = 0; x < 160; x++) {
    r[0] = x; r[1] = 0; r[2] = x + 1; r[3] = 120;
    gfill(src, r, 0x1000000 | x);
  }
  for (i = 0; i < 256; i++) table[i] = i << 16 | (255 - i) << 8 | 0x80;
  gsetpal(src, 0, 256, table);
  gfill(0, 0, 0x101010);
  r[0] = 4; r[1] = 4; r[2] = 40; r[3] = 30;
  drt_set(r);
  r[0] = 30; r[1] = 20; r[2] = 60; r[3] = 50;
  drt_set(r);
  drt_copy(0, 0, 0, src, 0);
  for (i = 0; i < 2049; i++) {
    r[0] = 80 + i % 40; r[1] = 70 + i / 100; r[2] = r[0] + 1; r[3] = r[1] + 1;
    if (drt_set(r) == 0) log_out("rectangle %d merged the list", i + 1);
  }
  drt_copy(0, 0, 0, src, 0);
  update(0);
  return 0;
}
