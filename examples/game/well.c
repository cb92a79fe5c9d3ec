// The well: a 10 x 20 grid of settled blocks, the falling piece, and the
// rules that move, turn, lock and clear.

#define COLS 10
#define ROWS 20

// Each piece is four 4 x 4 masks, one per quarter turn clockwise. Bit 15 is
// the top-left cell of the box, bit 0 the bottom-right, row by row.
int shapes[28] = {
  0x0F00, 0x2222, 0x00F0, 0x4444,  // I
  0x8E00, 0x6440, 0x0E20, 0x44C0,  // J
  0x2E00, 0x4460, 0x0E80, 0xC440,  // L
  0x6600, 0x6600, 0x6600, 0x6600,  // O
  0x6C00, 0x4620, 0x06C0, 0x8C40,  // S
  0x4E00, 0x4640, 0x0E40, 0x4C40,  // T
  0xC600, 0x2640, 0x0C60, 0x4C80   // Z
};

// Points for clearing 1, 2, 3 or 4 rows at once, times the level.
int clear_points[5] = { 0, 100, 300, 500, 800 };

char well[200];       // ROWS * COLS: 0 empty, else the piece kind + 1
int piece, turn;      // the falling piece: its kind (0-6) and quarter turns
int px, py;           // the top-left corner of its 4 x 4 box, in cells
int next_piece;
int fall_timer;       // steps until gravity pulls the piece down one row
int score, lines, level;

// The order pieces come in: a shuffled bag of all seven, refilled when it
// runs out, so no piece is ever long in coming. A configuration may fix the
// order instead ([Game] Pieces=IOTS...), for practice and for tests.
int bag[7], bag_left;
char fixed_order[64];
int fixed_pos;

int piece_cell(int kind, int t, int i) {
  return (shapes[kind * 4 + (t & 3)] >> (15 - i)) & 1;
}

// 1 when the piece fits at (x, y) in turn t: inside the walls and floor and
// clear of settled blocks. Cells above the top row are allowed.
int fits(int kind, int t, int x, int y) {
  int i, cx, cy;
  for (i = 0; i < 16; i++) {
    if (!piece_cell(kind, t, i)) continue;
    cx = x + (i & 3);
    cy = y + (i >> 2);
    if (cx < 0 || cx >= COLS || cy >= ROWS) return 0;
    if (cy >= 0 && well[cy * COLS + cx]) return 0;
  }
  return 1;
}

int take_piece() {
  int i, j, k, c;
  char *names;
  if (fixed_order[0]) {
    if (!fixed_order[fixed_pos]) fixed_pos = 0;
    c = fixed_order[fixed_pos];
    fixed_pos++;
    names = "IJLOSTZ";
    for (i = 0; i < 7; i++)
      if (names[i] == c) return i;
    return 3;  // not a piece letter: an O
  }
  if (bag_left == 0) {
    for (i = 0; i < 7; i++) bag[i] = i;
    for (i = 6; i > 0; i--) {
      j = rand() % (i + 1);
      k = bag[i]; bag[i] = bag[j]; bag[j] = k;
    }
    bag_left = 7;
  }
  bag_left--;
  return bag[bag_left];
}

// Steps between one-row falls: 48 (0.8 s) at level 1, faster each level.
int fall_delay() {
  int d;
  d = 48 - (level - 1) * 5;
  if (d < 3) d = 3;
  return d;
}

void well_new_game() {
  memset(well, 0, ROWS * COLS);
  bag_left = 0;
  fixed_pos = 0;
  score = 0;
  lines = 0;
  level = 1;
  next_piece = take_piece();
}

// Brings in the next piece at the top; 0 when it has no room (game over).
int spawn_piece() {
  piece = next_piece;
  next_piece = take_piece();
  turn = 0;
  px = 3;
  py = 0;
  if (piece == 0) py = -1;  // the I lies on its box's second row
  fall_timer = fall_delay();
  return fits(piece, turn, px, py);
}

int try_move(int dx, int dy) {
  if (!fits(piece, turn, px + dx, py + dy)) return 0;
  px += dx;
  py += dy;
  return 1;
}

// Turns the piece a quarter (dir 1 clockwise, 3 counter-clockwise). Against a
// wall or a block it tries one and then two cells aside before giving up.
int try_turn(int dir) {
  int kicks[5] = { 0, -1, 1, -2, 2 };
  int k, t;
  t = (turn + dir) & 3;
  for (k = 0; k < 5; k++) {
    if (fits(piece, t, px + kicks[k], py)) {
      turn = t;
      px += kicks[k];
      return 1;
    }
  }
  return 0;
}

// The row the piece would land on: where the shadow is drawn.
int landing_row() {
  int y;
  y = py;
  while (fits(piece, turn, px, y + 1)) y++;
  return y;
}

// Removes full rows, moving everything above down; the number removed.
int clear_rows() {
  int x, y, full, n;
  n = 0;
  y = ROWS - 1;
  while (y >= 0) {
    full = 1;
    for (x = 0; x < COLS; x++)
      if (!well[y * COLS + x]) full = 0;
    if (full) {
      memmove(well + COLS, well, y * COLS);
      memset(well, 0, COLS);
      n++;
    } else {
      y--;
    }
  }
  return n;
}

// Settles the piece into the well and scores the rows it completes.
// Returns the rows cleared, or -1 when the piece settled above the top.
int lock_piece() {
  int i, cx, cy, n, above;
  above = 0;
  for (i = 0; i < 16; i++) {
    if (!piece_cell(piece, turn, i)) continue;
    cx = px + (i & 3);
    cy = py + (i >> 2);
    if (cy < 0) above = 1;
    else well[cy * COLS + cx] = piece + 1;
  }
  if (above) return -1;
  n = clear_rows();
  score += clear_points[n] * level;
  lines += n;
  level = 1 + lines / 10;
  return n;
}
