#include "smf.h"

#include <algorithm>

namespace zav::audio {
namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// An event in ticks, before the tempo map is applied.
struct TickEvent {
  uint64_t tick;
  uint32_t order;  // track and index, so equal ticks keep file order
  uint32_t tempo;  // microseconds per quarter note for a tempo event, else 0
  uint8_t status, data1, data2;
};

struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool ok = true;

  uint8_t byte() {
    if (p >= end) {
      ok = false;
      return 0;
    }
    return *p++;
  }
  // A variable-length quantity: at most four bytes.
  uint32_t varlen() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b = byte();
      v = v << 7 | (b & 0x7F);
      if (!(b & 0x80)) return v;
    }
    ok = false;
    return 0;
  }
  void skip(uint32_t n) {
    if (n > size_t(end - p)) {
      ok = false;
      p = end;
    } else {
      p += n;
    }
  }
};

// Data bytes of a channel message by its high nibble.
int data_bytes(uint8_t status) {
  uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Reads one track's events; false only for a broken event (a truncated
// track just ends). Returns the tick of its end in `end_tick`.
bool read_track(Reader r, uint32_t track, std::vector<TickEvent>& out, uint64_t& end_tick,
                std::string& error) {
  uint64_t tick = 0;
  uint8_t running = 0;
  uint32_t index = 0;
  while (r.p < r.end) {
    uint32_t delta = r.varlen();
    if (!r.ok) break;
    tick += delta;
    uint8_t b = r.byte();
    if (!r.ok) break;
    uint32_t order = track << 20 | std::min<uint32_t>(index++, 0xFFFFF);
    if (b == 0xFF) {
      uint8_t type = r.byte();
      uint32_t len = r.varlen();
      const uint8_t* data = r.p;
      r.skip(len);
      if (!r.ok) break;
      if (type == 0x2F) break;  // end of track
      if (type == 0x51 && len == 3) {
        uint32_t tempo = uint32_t(data[0]) << 16 | data[1] << 8 | data[2];
        if (tempo > 0) out.push_back({tick, order, tempo, 0, 0, 0});
      }
      continue;
    }
    if (b == 0xF0 || b == 0xF7) {  // system exclusive: not passed on
      r.skip(r.varlen());
      if (!r.ok) break;
      continue;
    }
    uint8_t d1;
    if (b & 0x80) {
      if (b > 0xEF) {
        error = "system message in a track";
        return false;
      }
      running = b;
      d1 = r.byte();
    } else {
      if (!running) {
        error = "data byte without a status";
        return false;
      }
      d1 = b;
    }
    uint8_t d2 = data_bytes(running) == 2 ? r.byte() : 0;
    if (!r.ok) break;
    out.push_back({tick, order, 0, running, uint8_t(d1 & 0x7F), uint8_t(d2 & 0x7F)});
  }
  end_tick = tick;
  return true;
}

}  // namespace

bool parse_smf(const uint8_t* data, size_t size, MidiSong& song, std::string& error) {
  song = MidiSong{};
  if (size < 14 || std::string(reinterpret_cast<const char*>(data), 4) != "MThd") {
    error = "not a Standard MIDI File";
    return false;
  }
  uint32_t header = be32(data + 4);
  if (header < 6 || header > size - 8) {
    error = "broken header";
    return false;
  }
  uint16_t format = be16(data + 8);
  uint16_t tracks = be16(data + 10);
  uint16_t division = be16(data + 12);
  if (format > 1) {
    error = "format " + std::to_string(format) + " is not played";
    return false;
  }
  if (division == 0) {
    error = "no time division";
    return false;
  }
  std::vector<TickEvent> events;
  uint64_t end_tick = 0;
  size_t at = 8 + header;
  uint32_t found = 0;
  while (found < tracks && size - at >= 8) {
    uint32_t len = be32(data + at + 4);
    bool is_track = std::string(reinterpret_cast<const char*>(data + at), 4) == "MTrk";
    at += 8;
    size_t avail = std::min<size_t>(len, size - at);
    if (is_track) {
      uint64_t track_end = 0;
      if (!read_track({data + at, data + at + avail}, found, events, track_end, error))
        return false;
      end_tick = std::max(end_tick, track_end);
      ++found;
    }
    at += avail;
  }
  if (found == 0) {
    error = "no track";
    return false;
  }
  std::stable_sort(events.begin(), events.end(), [](const TickEvent& a, const TickEvent& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });

  // Ticks to microseconds: by the tempo map for metrical time, fixed for
  // SMPTE time (frames per second in the high byte, negative).
  const bool smpte = division & 0x8000;
  double us_per_tick;
  if (smpte) {
    int fps = -int8_t(division >> 8);
    int per_frame = division & 0xFF;
    if (fps <= 0 || per_frame == 0) {
      error = "bad SMPTE division";
      return false;
    }
    us_per_tick = 1e6 / (double(fps == 29 ? 29.97 : fps) * per_frame);
  } else {
    us_per_tick = 500000.0 / division;  // 120 beats a minute until a tempo event
  }
  // A day of music is more than any song; beyond it times are nonsense.
  constexpr double kMaxUs = 86400.0 * 1e6;
  uint64_t last_tick = 0;
  double last_us = 0;
  song.events.reserve(events.size());
  for (const TickEvent& e : events) {
    last_us += double(e.tick - last_tick) * us_per_tick;
    last_tick = e.tick;
    if (last_us > kMaxUs) {
      error = "song longer than a day";
      return false;
    }
    if (e.tempo) {
      if (!smpte) us_per_tick = double(e.tempo) / division;
      continue;
    }
    song.events.push_back({uint64_t(last_us), e.status, e.data1, e.data2});
  }
  double end_us = last_us + double(end_tick - last_tick) * us_per_tick;
  if (end_us > kMaxUs) {
    error = "song longer than a day";
    return false;
  }
  song.length_us = uint64_t(end_us);
  return true;
}

}  // namespace zav::audio
