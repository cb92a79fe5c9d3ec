// Everything the player sees. The still part of the picture is put together
// in a compose plane (backdrop, settled blocks, numbers) and copied to the
// page only when it changes; the moving things are sprites over it (the
// falling piece, its shadow where it would land, the next piece), and a
// frame in which only they moved presents just the area they touched.

#define WIDTH  640
#define HEIGHT 480
#define CELL   20
#define BX     220   // the well's top-left corner on the page
#define BY     40

// Planes.
#define PL_PAGE    0
#define PL_TEXTURE 1   // the 32 x 32 backdrop tile
#define PL_TILES   2   // the block tiles, 20 x 20 each: the seven pieces, then the wall
#define PL_BACK    3   // the page-sized backdrop
#define PL_PLAY    4   // the backdrop with the well and the labels
#define PL_COMPOSE 5   // the frame being put together
#define PL_SHADE   6   // black, blended over the well to darken it
#define WALL_TILE  7

// Font slots.
#define FONT_TITLE 1
#define FONT_TEXT  2
#define FONT_SMALL 3

// Text colours are entries of the display palette; the game sets its own.
#define GOLD    250
#define PALE    251
#define SHADOW  252
#define INK     253

char *piece_sprite[4], *shadow_sprite[4], *next_sprite[4], *title_sprite[16];
int tile_rect[4];
int frame_rect[4];
int dirty;             // the compose plane must be put together again
int composed_banner;   // whether the level-up banner is in it

void make_font(int slot, int height, int style) {
  int spec[11];
  font_get(0, spec);
  strcpy((char *)spec, FACE);
  spec[FS_HEIGHT / 4] = height;
  spec[FS_STYLE / 4] = style;
  font_set(slot, spec);
}

// Text with a dark shadow under it, in one of the font slots.
void say(int plane, int font, int x, int y, int colour, char *text) {
  font_use(font);
  gtext(plane, x + 2, y + 2, SHADOW, text);
  gtext(plane, x, y, colour, text);
}

void put_tile(int plane, int x, int y, int kind) {
  int r[4];
  r[0] = kind * CELL; r[1] = 0; r[2] = kind * CELL + CELL; r[3] = CELL;
  gcopy(plane, x, y, PL_TILES, r, 0);
}

// Shows tile `kind` in a sprite, at a page position, or hides it (kind < 0).
// Only a sprite that changed is marked, so an unchanged one costs nothing.
void place_sprite(char *s, int kind, int x, int y) {
  int *src, *sx, *sy;
  src = (int *)(s + SP_SOURCE);
  sx = (int *)(s + SP_X);
  sy = (int *)(s + SP_Y);
  if (kind < 0) {
    if (*s == 1) return;
    *s = 1;
  } else {
    if (*s == 2 && src[0] == kind * CELL && *sx == x && *sy == y) return;
    *s = 2;
    src[0] = kind * CELL; src[1] = 0; src[2] = kind * CELL + CELL; src[3] = CELL;
    *sx = x;
    *sy = y;
  }
  *(short *)(s + SP_FLAGS) |= SPF_REDRAW;
}

// Puts the four sprites of `set` on the cells of a piece whose box is at
// page position (x, y); cells above `top` are hidden.
void place_piece(char **set, int kind, int t, int x, int y, int top) {
  int i, n, cy;
  n = 0;
  for (i = 0; i < 16; i++) {
    if (!piece_cell(kind, t, i)) continue;
    cy = y + (i >> 2) * CELL;
    if (cy < top) place_sprite(set[n], -1, 0, 0);
    else place_sprite(set[n], kind, x + (i & 3) * CELL, cy);
    n++;
  }
}

void hide_all(char **set, int n) {
  int i;
  for (i = 0; i < n; i++) place_sprite(set[i], -1, 0, 0);
}

// Loads the pictures, draws the fixed parts and makes the sprites.
// 0 when the game's data cannot be found.
int screen_setup() {
  int i, x, y, shadow[3];
  galloc(PL_TEXTURE, 32, 32, 24);
  galloc(PL_TILES, 8 * CELL, CELL, 24);
  if (!gload(PL_TEXTURE, "data\\backdrop.bmp") || !gload(PL_TILES, "data\\tiles.png")) return 0;
  galloc(PL_BACK, WIDTH, HEIGHT, 24);
  galloc(PL_PLAY, WIDTH, HEIGHT, 24);
  galloc(PL_COMPOSE, WIDTH, HEIGHT, 24);
  galloc(PL_SHADE, COLS * CELL, ROWS * CELL, 24);
  gfill(PL_SHADE, 0, BLACK);
  for (y = 0; y < HEIGHT; y += 32)
    for (x = 0; x < WIDTH; x += 32) gcopy(PL_BACK, x, y, PL_TEXTURE, 0, 0);

  pal_set(GOLD, 0xFFD040);
  pal_set(PALE, 0xC8D0F0);
  pal_set(SHADOW, 0x000010);
  pal_set(INK, 0xFFFFFF);
  pal_change();
  make_font(FONT_TITLE, 52, FONT_BOLD | FONT_SMOOTH);
  make_font(FONT_TEXT, 22, FONT_SMOOTH);
  make_font(FONT_SMALL, 16, FONT_SMOOTH);

  // The play screen's fixed parts: the well's walls and floor, its dark
  // inside, and the labels of the side panels.
  gcopy(PL_PLAY, 0, 0, PL_BACK, 0, 0);
  for (y = 0; y <= ROWS; y++) {
    put_tile(PL_PLAY, BX - CELL, BY + y * CELL, WALL_TILE);
    put_tile(PL_PLAY, BX + COLS * CELL, BY + y * CELL, WALL_TILE);
  }
  for (x = 0; x < COLS; x++) put_tile(PL_PLAY, BX + x * CELL, BY + ROWS * CELL, WALL_TILE);
  frame_rect[0] = BX; frame_rect[1] = BY;
  frame_rect[2] = BX + COLS * CELL; frame_rect[3] = BY + ROWS * CELL;
  gfill(PL_PLAY, frame_rect, 0x080A18);
  say(PL_PLAY, FONT_TEXT, 40, 60, PALE, LABEL_SCORE);
  say(PL_PLAY, FONT_TEXT, 40, 150, PALE, LABEL_LEVEL);
  say(PL_PLAY, FONT_TEXT, 40, 240, PALE, LABEL_LINES);
  say(PL_PLAY, FONT_TEXT, 470, 60, PALE, LABEL_NEXT);
  say(PL_PLAY, FONT_SMALL, 466, 290, PALE, KEYS_1);
  say(PL_PLAY, FONT_SMALL, 466, 314, PALE, KEYS_2);
  say(PL_PLAY, FONT_SMALL, 466, 338, PALE, KEYS_3);
  say(PL_PLAY, FONT_SMALL, 466, 362, PALE, KEYS_4);
  say(PL_PLAY, FONT_SMALL, 466, 386, PALE, KEYS_5);
  say(PL_PLAY, FONT_SMALL, 466, 410, PALE, KEYS_6);

  // Sprites: the shadow (layer 1, half see-through) under the piece and the
  // next piece (layer 2); the title's decoration (layer 0).
  sp_setbg(PL_COMPOSE);
  sp_flag(0);  // sprites are drawn when they change, not at every pass
  shadow[0] = BLEND_BLEND | (70 << 16);
  shadow[1] = 0;
  shadow[2] = 0;
  tile_rect[0] = 0; tile_rect[1] = 0; tile_rect[2] = CELL; tile_rect[3] = CELL;
  for (i = 0; i < 4; i++) {
    shadow_sprite[i] = sp_set(1, 1, 0, 0, PL_TILES, tile_rect, shadow);
    piece_sprite[i] = sp_set(2, 1, 0, 0, PL_TILES, tile_rect, 0);
    next_sprite[i] = sp_set(2, 1, 0, 0, PL_TILES, tile_rect, 0);
  }
  for (i = 0; i < 16; i++) title_sprite[i] = sp_set(0, 1, 0, 0, PL_TILES, tile_rect, 0);
  return 1;
}

// Sends the composed frame and the sprites to the window.
void show_frame() {
  int changed[4];
  if (dirty) {
    gcopy(PL_PAGE, 0, 0, PL_COMPOSE, 0, 0);
    sp_redraw(-1);
    sp_draw(-1, changed);
    update(0);
    dirty = 0;
  } else {
    sp_draw(-1, changed);
    if (changed[2] > changed[0]) update(changed);
  }
}

// The title: the name, the high scores and what to press. Nothing on it
// moves, so a picture of it is the same every time.
void draw_title() {
  int i, y;
  hide_all(piece_sprite, 4);
  hide_all(shadow_sprite, 4);
  hide_all(next_sprite, 4);
  dirty = 1;
  gcopy(PL_COMPOSE, 0, 0, PL_BACK, 0, 0);
  say(PL_COMPOSE, FONT_TITLE, 138, 44, GOLD, GAME_NAME);
  say(PL_COMPOSE, FONT_TEXT, 234, 112, PALE, GAME_SUB);

  say(PL_COMPOSE, FONT_TEXT, 265, 170, INK, HIGH_SCORES);
  font_use(FONT_TEXT);
  for (i = 0; i < TABLE_SIZE; i++) {
    y = 206 + i * 30;
    gtextf(PL_COMPOSE, 200, y, GOLD, "%d.", i + 1);
    gtextf(PL_COMPOSE, 240, y, INK, "%s", table_name(i));
    gtextf(PL_COMPOSE, 350, y, INK, "%7d", best.scores[i]);
  }
  say(PL_COMPOSE, FONT_TEXT, 132, 380, INK, PRESS_START);
  say(PL_COMPOSE, FONT_SMALL, 180, 430, PALE, HELP_LINE_1);
  say(PL_COMPOSE, FONT_SMALL, 196, 452, PALE, HELP_LINE_2);

  // Four pieces standing beside the table.
  place_piece(title_sprite, 5, 0, 60, 190, 0);
  place_piece(title_sprite + 4, 0, 1, 60, 280, 0);
  place_piece(title_sprite + 8, 2, 1, 510, 190, 0);
  place_piece(title_sprite + 12, 4, 0, 500, 300, 0);
}

// A frame of play: the settled blocks, the numbers, and the sprites of the
// falling piece, its shadow and the next piece.
void draw_play(int show_piece, int banner_steps) {
  int x, y, c, banner;
  hide_all(title_sprite, 16);
  banner = banner_steps > 0 && (banner_steps / 8) % 2;
  if (banner != composed_banner) dirty = 1;
  if (dirty) {
    gcopy(PL_COMPOSE, 0, 0, PL_PLAY, 0, 0);
    for (y = 0; y < ROWS; y++)
      for (x = 0; x < COLS; x++) {
        c = well[y * COLS + x];
        if (c) put_tile(PL_COMPOSE, BX + x * CELL, BY + y * CELL, c - 1);
      }
    font_use(FONT_TEXT);
    gtextf(PL_COMPOSE, 40, 92, INK, "%8d", score);
    gtextf(PL_COMPOSE, 40, 182, INK, "%8d", level);
    gtextf(PL_COMPOSE, 40, 272, INK, "%8d", lines);
    if (banner) say(PL_COMPOSE, FONT_TEXT, 240, 200, GOLD, LEVEL_UP);
    composed_banner = banner;
  }

  if (show_piece) {
    place_piece(next_sprite, next_piece, 0, 480, 100, 0);
    place_piece(shadow_sprite, piece, turn, BX + px * CELL, BY + landing_row() * CELL, BY);
    place_piece(piece_sprite, piece, turn, BX + px * CELL, BY + py * CELL, BY);
  } else {
    hide_all(next_sprite, 4);
    hide_all(piece_sprite, 4);
    hide_all(shadow_sprite, 4);
  }
}

// Game over and name entry: the last well, darkened, with words over it.
// Both are put together only when the screen is marked dirty.
void draw_dimmed_well() {
  int mode[3];
  dirty = 1;
  draw_play(0, 0);
  mode[0] = BLEND_BLEND | (160 << 16);
  mode[1] = 0;
  mode[2] = 0;
  gcopy(PL_COMPOSE, BX, BY, PL_SHADE, 0, mode);
}

void draw_game_over() {
  if (!dirty) return;
  draw_dimmed_well();
  say(PL_COMPOSE, FONT_TITLE, 138, 190, INK, GAME_OVER);
}

void draw_name_entry(char *name) {
  int r[4];
  if (!dirty) return;
  draw_dimmed_well();
  r[0] = 100; r[1] = 150; r[2] = 540; r[3] = 330;
  gfill(PL_COMPOSE, r, 0x10142C);
  say(PL_COMPOSE, FONT_TEXT, 118, 170, GOLD, NEW_RECORD);
  font_use(FONT_TITLE);
  gtextf(PL_COMPOSE, 200, 210, INK, "%s_", name);
  say(PL_COMPOSE, FONT_SMALL, 190, 296, PALE, NAME_HINT);
}
