// Sound effects in slots 0-5 and the title tune. Every file comes from the
// game's archive (data.bin); a sound that does not load is simply not heard.

#define SE_MOVE   0
#define SE_TURN   1
#define SE_LOCK   2
#define SE_CLEAR  3
#define SE_LEVEL  4
#define SE_OVER   5

int music_on;

void sounds_load() {
  snd_load(SE_MOVE, "data\\move.wav");
  snd_load(SE_TURN, "data\\rotate.wav");
  snd_load(SE_LOCK, "data\\lock.wav");
  snd_load(SE_CLEAR, "data\\clear.wav");
  snd_load(SE_LEVEL, "data\\level.wav");
  snd_load(SE_OVER, "data\\over.wav");
  snd_setvol(SE_MOVE, 60);
  music_on = midi_load("data\\title.mid");
  if (!music_on) log_out("no title music (Music=0, or no soundfont)");
  midi_repeat(1);
}

// Starts an effect from its beginning, cutting off the same effect if it
// is still playing (a held key would otherwise stack clicks).
void play(int slot) {
  snd_stop(slot);
  snd_setpos(slot, 0);
  snd_play(slot, 0);
}

void music_start() {
  if (music_on && !midi_isplay()) midi_play(0);
}

void music_stop() {
  if (music_on) midi_stop(0);
}
