// Keyboard and pads, read once a step into one set of buttons, so the rest
// of the game never asks which device a press came from.

#define BTN_LEFT   1
#define BTN_RIGHT  2
#define BTN_DOWN   4
#define BTN_TURN   8    // clockwise
#define BTN_BACK   16   // counter-clockwise
#define BTN_DROP   32   // all the way down
#define BTN_START  64
#define BTN_QUIT   128
#define BTN_ERASE  256  // name entry: delete a character

// Key codes of getkey's array.
#define VK_BACKSPACE 0x08
#define VK_RETURN    0x0D
#define VK_ESCAPE    0x1B
#define VK_SPACE     0x20
#define VK_LEFT      0x25
#define VK_UP        0x26
#define VK_RIGHT     0x27
#define VK_DOWN      0x28
#define VK_X         0x58
#define VK_Z         0x5A

// Pad buttons: bit n is button n.
#define PAD_A      1
#define PAD_B      2
#define PAD_Y      8
#define PAD_BACK   64
#define PAD_START  128
#define STICK      500   // how far a stick goes before it counts, of 1000

// Sideways and down moves repeat while held: the first repeat after
// REPEAT_WAIT steps, then every REPEAT_EVERY steps.
#define REPEAT_WAIT  16
#define REPEAT_EVERY 3

char keys[256];
int held, pressed, repeated;
int held_steps;   // how long the current sideways or down press has lasted

int key_down(int code) { return keys[code] & 0x80; }

int read_buttons() {
  int b, pad, joy[3];
  b = 0;
  getkey(keys);
  if (key_down(VK_LEFT)) b |= BTN_LEFT;
  if (key_down(VK_RIGHT)) b |= BTN_RIGHT;
  if (key_down(VK_DOWN)) b |= BTN_DOWN;
  if (key_down(VK_UP) || key_down(VK_Z)) b |= BTN_TURN;
  if (key_down(VK_X)) b |= BTN_BACK;
  if (key_down(VK_SPACE)) b |= BTN_DROP;
  if (key_down(VK_RETURN)) b |= BTN_START;
  if (key_down(VK_ESCAPE)) b |= BTN_QUIT;
  if (key_down(VK_BACKSPACE)) b |= BTN_ERASE;
  for (pad = 0; pad < 4; pad++) {
    if (!getjoy(pad, joy)) continue;
    if (joy[0] < -STICK) b |= BTN_LEFT;
    if (joy[0] > STICK) b |= BTN_RIGHT;
    if (joy[1] > STICK) b |= BTN_DOWN;
    if (joy[1] < -STICK) b |= BTN_DROP;
    if (joy[2] & PAD_A) b |= BTN_TURN | BTN_START;
    if (joy[2] & PAD_B) b |= BTN_BACK | BTN_ERASE;
    if (joy[2] & PAD_Y) b |= BTN_DROP;
    if (joy[2] & PAD_START) b |= BTN_START;
    if (joy[2] & PAD_BACK) b |= BTN_QUIT;
  }
  return b;
}

// One step's input: `held` what is down, `pressed` what went down since the
// last step, `repeated` presses plus the auto-repeat of the moving buttons.
void poll_controls() {
  int now, moving;
  now = read_buttons();
  pressed = now & ~held;
  held = now;
  repeated = pressed;
  moving = held & (BTN_LEFT | BTN_RIGHT | BTN_DOWN);
  if (!moving || (pressed & moving)) {
    held_steps = 0;
    return;
  }
  held_steps++;
  if (held & BTN_DOWN && held_steps % 2 == 0) repeated |= BTN_DOWN;  // soft drop: fast, no wait
  if (held_steps >= REPEAT_WAIT && (held_steps - REPEAT_WAIT) % REPEAT_EVERY == 0)
    repeated |= held & (BTN_LEFT | BTN_RIGHT);
}
