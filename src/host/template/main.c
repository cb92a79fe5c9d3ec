// A new game: the arrow keys move a square, Space plays a beep, Escape ends
// the game. Change anything and run it again:
//   zav .                            in a window (F8 shows the debug output)
//   zav --headless --log-stdout .    without a window (Ctrl+C ends it)
#include "zav.h"

int main() {
  char keys[256];
  int r[4], x = 300, y = 220, space = 0;
  snd_load(0, "beep.wav");
  log_out("arrows move, Space beeps, Escape quits");
  for (;;) {
    getkey(keys);                        // bit 7 of a key's byte: held down
    if (keys[0x1B] & 0x80) break;        // Escape
    if (keys[0x25] & 0x80) x -= 4;       // left
    if (keys[0x27] & 0x80) x += 4;       // right
    if (keys[0x26] & 0x80) y -= 4;       // up
    if (keys[0x28] & 0x80) y += 4;       // down
    if ((keys[0x20] & 0x80) && !space) snd_play(0, 0);  // Space, once a press
    space = keys[0x20] & 0x80;

    gfill(0, 0, 0x102040);               // slot 0 is the page: the background
    r[0] = x; r[1] = y; r[2] = x + 40; r[3] = y + 40;
    gfill(0, r, 0xFFC020);               // colours are 0xRRGGBB ...
    gtext(0, 8, 8, 255, "arrows, Space, Escape");  // ... but text takes a palette index
    update(0);                           // show the page
    sleep(16);
  }
  exit();    // ends the game; returning from main would leave the window open
  return 0;
}
