// The high-score table: five names and scores, kept in scores.dat with the
// save block, so it is read at start and written back when the game ends.
// It is also written at once whenever it changes, so a record survives even
// if the game is killed afterwards.

#define TABLE_SIZE 5
#define NAME_MAX   8

// The file's layout: a tag, then the names (NAME_MAX + 4 bytes each, zero
// terminated), then the scores and the rows cleared, as 32-bit integers.
struct table {
  char tag[8];
  char names[60];   // TABLE_SIZE * 12
  int scores[5];
  int rows[5];
};

struct table best;

char *table_name(int i) { return best.names + i * 12; }

void table_defaults() {
  int i;
  memset(&best, 0, sizeof(best));
  strcpy(best.tag, "ZAVBLK1");
  for (i = 0; i < TABLE_SIZE; i++) {
    strcpy(table_name(i), "ZAV");
    best.scores[i] = (TABLE_SIZE - i) * 100;
  }
}

void scores_load() {
  if (!sysfile("scores.dat", &best, sizeof(best)) || memcmp(best.tag, "ZAVBLK1", 8))
    table_defaults();
}

void scores_save() {
  if (!sysio(1)) log_out("the high scores could not be saved");
}

// The place a score earns in the table (0 is the top), or -1.
int table_rank(int points) {
  int i;
  for (i = 0; i < TABLE_SIZE; i++)
    if (points > best.scores[i]) return i;
  return -1;
}

// Makes room at `rank` and writes the entry there (the name comes later).
void table_insert(int rank, int points, int rows) {
  int i;
  for (i = TABLE_SIZE - 1; i > rank; i--) {
    strcpy(table_name(i), table_name(i - 1));
    best.scores[i] = best.scores[i - 1];
    best.rows[i] = best.rows[i - 1];
  }
  memset(table_name(rank), 0, 12);
  best.scores[rank] = points;
  best.rows[rank] = rows;
}

void table_log() {
  int i;
  for (i = 0; i < TABLE_SIZE; i++)
    log_out("high score %d: %s %d", i + 1, table_name(i), best.scores[i]);
}
