// An 8-bit view page shows through the display palette: its own table is
// changed (no effect), then the script palette is applied with pal_change.
int main() {
  int page, x, r[4], table[256], i;
  galloc(&page, 160, 120, 8);
  for (x = 0; x < 160; x++) {
    r[0] = x; r[1] = 0; r[2] = x + 1; r[3] = 60;
    gfill(page, r, 0x1000000 | (x * 256 / 160));
  }
  r[0] = 0; r[1] = 60; r[2] = 160; r[3] = 120;
  gfill(page, r, 0x1000000 | 0x1C);
  for (i = 0; i < 256; i++) table[i] = 0xFFFFFF;
  gsetpal(page, 0, 256, table);  // the page's own table: not what is shown
  vpage(page);
  update(0);
  for (i = 0; i < 256; i++) pal_set(i, hsvtorgb((i * 8) << 16 | 0xFFFF));
  pal_set(0x1C, 0x804020);
  pal_change();
  return 0;
}
