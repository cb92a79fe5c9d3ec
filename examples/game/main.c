// A falling-block game: turn and slide the pieces so they fill whole rows,
// which then vanish. Every ten rows the level goes up and the pieces fall
// faster; the game ends when a new piece has no room. The five best scores
// are kept in scores.dat.
//
// The game runs in fixed steps of 1/60 s counted from the clock, so it plays
// at the same speed on any machine: a slow frame is followed by the steps it
// missed, a fast machine waits.
//
// Settings of its own, in the configuration's [Game] section:
//   Seed=n      seeds the order of the pieces (0, the default: from the clock)
//   Pieces=...  a fixed order of pieces, repeated (letters IJLOSTZ)
//   Timing=1    log how long frames take, every 600 frames
#include "../../include/zav/zav.h"
#include "texts.c"
#include "well.c"
#include "controls.c"
#include "sounds.c"
#include "scores.c"
#include "screen.c"

#define STEPS_PER_SECOND 60
#define CATCH_UP_MAX 10          // after a longer stall the game skips ahead
#define OVER_STEPS 150           // how long "game over" stays up

#define TITLE 0
#define PLAY  1
#define OVER  2
#define NAME  3

int state;
int state_steps;       // steps since the state began
int banner_steps;      // the level-up banner's remaining steps
int entry_rank;        // where the last score went in the table
char entry[NAME_MAX + 1];
int timing;

void go(int s) {
  state = s;
  state_steps = 0;
  dirty = 1;
}

void to_title() {
  go(TITLE);
  table_log();
  draw_title();
  music_start();
}

void start_game() {
  music_stop();
  well_new_game();
  spawn_piece();
  banner_steps = 0;
  go(PLAY);
}

// A score that makes the table goes in at once, under the name "ZAV" until
// the player types one, so leaving early loses nothing.
void game_over() {
  play(SE_OVER);
  log_out("game over: score %d, lines %d, level %d", score, lines, level);
  entry_rank = table_rank(score);
  memset(entry, 0, NAME_MAX + 1);
  if (entry_rank >= 0) {
    table_insert(entry_rank, score, lines);
    strcpy(table_name(entry_rank), "ZAV");
  }
  go(OVER);
}

void finish_entry() {
  if (!entry[0]) strcpy(entry, "ZAV");
  strcpy(table_name(entry_rank), entry);
  scores_save();
  log_out("entered %s with %d at %d", entry, score, entry_rank + 1);
}

// Locks the piece and brings the next; ends the game when there is no room.
void settle() {
  int n, was;
  was = level;
  n = lock_piece();
  dirty = 1;
  if (n < 0) {
    game_over();
    return;
  }
  if (n > 0) play(SE_CLEAR);
  else play(SE_LOCK);
  if (level > was) {
    play(SE_LEVEL);
    banner_steps = 120;
  }
  if (!spawn_piece()) game_over();
}

void step_play() {
  if (banner_steps > 0) banner_steps--;
  if (repeated & BTN_LEFT && try_move(-1, 0)) play(SE_MOVE);
  if (repeated & BTN_RIGHT && try_move(1, 0)) play(SE_MOVE);
  if (pressed & BTN_TURN && try_turn(1)) play(SE_TURN);
  if (pressed & BTN_BACK && try_turn(3)) play(SE_TURN);
  if (pressed & BTN_DROP) {
    while (try_move(0, 1)) {
    }
    settle();
    return;
  }
  if (repeated & BTN_DOWN) {
    if (!try_move(0, 1)) {
      settle();
      return;
    }
    fall_timer = fall_delay();
  }
  fall_timer--;
  if (fall_timer <= 0) {
    fall_timer = fall_delay();
    if (!try_move(0, 1)) settle();
  }
}

void step_over() {
  if (state_steps < OVER_STEPS) return;
  if (entry_rank < 0) {
    to_title();
    return;
  }
  key_init();  // forget what was typed while playing
  go(NAME);
}

// Name entry: letters and digits as typed, Backspace (or pad B) deletes,
// Enter (or pad A / Start) keeps it. A name left empty is entered as "ZAV".
void step_name() {
  int c, n;
  n = strlen(entry);
  for (c = key_get(); c; c = key_get()) {
    if (n < NAME_MAX && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      entry[n] = c;
      n++;
      dirty = 1;
      play(SE_MOVE);
    }
  }
  if (pressed & BTN_ERASE && n > 0) {
    entry[n - 1] = 0;
    dirty = 1;
  }
  if (pressed & BTN_START) {
    finish_entry();
    to_title();
  }
}

void step() {
  state_steps++;
  if (state == TITLE) {
    if (pressed & BTN_START) start_game();
  } else if (state == PLAY) {
    step_play();
  } else if (state == OVER) {
    step_over();
  } else {
    step_name();
  }
}

void draw() {
  if (state == PLAY) draw_play(1, banner_steps);
  else if (state == OVER) draw_game_over();
  else if (state == NAME) draw_name_entry(entry);
  show_frame();
}

// Escape from anywhere: the table is written and the game closes. A name
// being entered is kept as far as it was typed.
void quit() {
  music_stop();
  if (state == NAME || (state == OVER && entry_rank >= 0)) finish_entry();
  scores_save();
  log_out("bye");
  exit();
}

int main() {
  int done, due, frames, work, worst, started, spent, rate;
  srand(ini_geti("Game", "Seed", 0));
  ini_gets("Game", "Pieces", "", fixed_order, 64);
  timing = ini_geti("Game", "Timing", 0);
  if (!screen_setup()) {
    log_out("the game's data (data.bin) is missing");
    return 1;
  }
  sounds_load();
  scores_load();
  to_title();

  setcount(0, 0);
  done = 0;
  frames = 0;
  work = 0;
  worst = 0;
  for (;;) {
    started = getcount(0);
    due = started * STEPS_PER_SECOND / 1000;
    if (due - done > CATCH_UP_MAX) done = due - CATCH_UP_MAX;
    while (done < due) {
      poll_controls();
      if (pressed & BTN_QUIT) {
        quit();
        return 0;
      }
      step();
      done++;
    }
    draw();
    if (timing) {
      spent = getcount(0) - started;
      work += spent;
      if (spent > worst) worst = spent;
      rate = fps();
      frames++;
      if (frames == 600) {
        log_out("600 frames: %d.%d ms of work each on average, the longest %d ms; %d frames/s",
                work / 600, work % 600 / 60, worst, rate);
        frames = 0;
        work = 0;
        worst = 0;
      }
    }
    // Sleep until the next step is due.
    while (getcount(0) * STEPS_PER_SECOND / 1000 <= done) sleep(1);
  }
  return 0;
}
