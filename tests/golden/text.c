// Text in one fixed font file (IPAGothic) at 16 and 32 pixels, direct and
// smoothed, with an opaque background and a turned line.
int main() {
  int spec[11], i;
  char *face = "IPAGothic";
  gfill(0, 0, 0x183048);
  for (i = 0; i < 11; i++) spec[i] = 0;
  for (i = 0; face[i]; i++) *((char *)spec + i) = face[i];
  spec[8] = 16;
  font_set(1, spec);
  spec[10] = FONT_SMOOTH;
  font_set(2, spec);
  spec[8] = 32;
  font_set(4, spec);
  spec[10] = 0;
  font_set(3, spec);
  spec[8] = 16;
  spec[9] = 300;
  font_set(5, spec);
  font_use(1);
  gtext(0, 2, 2, 0xFF, "直接 16px Aa");
  font_use(2);
  gtext(0, 2, 20, 0xFC, "なめらか 16px");
  font_use(3);
  gtext(0, 2, 38, 0x400003FF, "直接32");
  font_use(4);
  gtext(0, 2, 74, 0x1F, "滑らか32");
  font_use(5);
  gtextf(0, 112, 40, 0xE3, "%d度", 30);
  update(0);
  return 0;
}
