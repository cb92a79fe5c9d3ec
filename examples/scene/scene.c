// A scene: a JPEG background, balls with per-pixel alpha bouncing over it as
// sprites, a title in a Japanese face, and a banner of an 8-bit plane whose
// colour table cycles. Runs until the window is closed, or for the number of
// frames the configuration's [Scene] Frames gives (headless.ini says 90).
//   zav examples/scene
//   zav --headless --config examples/scene/headless.ini --screenshot s.png examples/scene
#include "../../include/zav/zav.h"

#define BALLS 12

char *ball[BALLS];
int vx[BALLS], vy[BALLS];
int table[256];

// The banner: a horizontal ramp of palette indices in an 8-bit plane.
void make_banner(int slot) {
  int x, r[4];
  galloc(slot, 640, 24, 8);
  for (x = 0; x < 640; x++) {
    r[0] = x; r[1] = 0; r[2] = x + 1; r[3] = 24;
    gfill(slot, r, 0x1000000 | (x * 256 / 640));
  }
}

// Rotates the banner's colours one step along a rainbow.
void cycle_banner(int slot, int frame) {
  int i;
  for (i = 0; i < 256; i++) table[i] = hsvtorgb(((i * 8 + frame * 24) & 2047) << 16 | 0xC0FF);
  gsetpal(slot, 0, 256, table);
}

int main() {
  int bg, img, banner, i, frame, frames, spec[11], mode[3], out[4];
  frames = ini_geti("Scene", "Frames", 0);
  galloc(&bg, 640, 480, 24);
  if (!gload(bg, "data\\sky.jpg")) return 1;
  galloc(&img, 32, 32, 32);
  if (!gload(img, "data\\ball.bmp")) return 1;
  galloc(&banner, 640, 24, 8);
  make_banner(banner);

  // The title, smoothed, written into the background once.
  font_get(0, spec);
  spec[8] = 40;
  spec[10] = FONT_SMOOTH | FONT_BOLD;
  font_set(1, spec);
  font_use(1);
  gtext(bg, 34, 34, 0x00, "zav へようこそ");
  gtext(bg, 32, 32, 0xFF, "zav へようこそ");
  spec[8] = 16;
  spec[10] = 0;
  font_set(2, spec);
  font_use(2);
  gtext(bg, 36, 84, 0xFF, "スプライト、画像、文字、パレット");

  sp_setbg(bg);
  mode[0] = BLEND_ALPHA | (255 << 16);  // mode 7 at full strength
  mode[1] = 0;
  mode[2] = 0;
  sp_set(0, 2, 0, 440, banner, 0, 0);
  for (i = 0; i < BALLS; i++) {
    ball[i] = sp_set(1, 2, 40 + i * 47, 150 + (i * 53) % 200, img, 0, mode);
    vx[i] = 2 + i % 5;
    vy[i] = 1 + (i * 7) % 6;
    if (i & 1) vx[i] = -vx[i];
  }
  for (frame = 0; frames == 0 || frame < frames; frame++) {
    for (i = 0; i < BALLS; i++) {
      int *x = (int *)(ball[i] + SP_X), *y = (int *)(ball[i] + SP_Y);
      *x += vx[i];
      *y += vy[i];
      if (*x < 0 || *x > 640 - 32) vx[i] = -vx[i];
      if (*y < 110 || *y > 440 - 32) vy[i] = -vy[i];
    }
    cycle_banner(banner, frame);
    sp_draw(-1, out);
    update(out);
    sleep(16);
  }
  return 0;
}
