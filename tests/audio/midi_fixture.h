// Standard MIDI Files written by the tests: tracks of timed events in ticks.
#pragma once

#include <cstdint>
#include <vector>

namespace zav::test {

struct SmfEvent {
  uint32_t delta;  // ticks since the track's previous event
  std::vector<uint8_t> bytes;
};

inline void smf_varlen(std::vector<uint8_t>& b, uint32_t v) {
  uint8_t tmp[4];
  int n = 0;
  do {
    tmp[n++] = v & 0x7F;
    v >>= 7;
  } while (v);
  while (n--) b.push_back(static_cast<uint8_t>(tmp[n] | (n ? 0x80 : 0)));
}

inline void smf_be(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A file of `format` with these tracks; each track gets its end marker
// `end_delta` ticks after its last event.
inline std::vector<uint8_t> smf_file(int format, int division,
                                     const std::vector<std::vector<SmfEvent>>& tracks,
                                     uint32_t end_delta = 0) {
  std::vector<uint8_t> b = {'M', 'T', 'h', 'd'};
  smf_be(b, 6, 4);
  smf_be(b, format, 2);
  smf_be(b, static_cast<uint32_t>(tracks.size()), 2);
  smf_be(b, division, 2);
  for (const auto& t : tracks) {
    std::vector<uint8_t> body;
    for (const SmfEvent& e : t) {
      smf_varlen(body, e.delta);
      body.insert(body.end(), e.bytes.begin(), e.bytes.end());
    }
    smf_varlen(body, end_delta);
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    b.insert(b.end(), {'M', 'T', 'r', 'k'});
    smf_be(b, static_cast<uint32_t>(body.size()), 4);
    b.insert(b.end(), body.begin(), body.end());
  }
  return b;
}

// Three notes of a quarter each at 120 beats a minute (division 480): the
// song lasts 1.5 s. Channel 0 sets its volume to `volume` first.
inline std::vector<uint8_t> three_notes(int volume = 100) {
  return smf_file(0, 480,
                  {{{0, {0xC0, 0}},
                    {0, {0xB0, 7, static_cast<uint8_t>(volume)}},
                    {0, {0x90, 60, 100}},
                    {480, {0x80, 60, 0}},
                    {0, {0x90, 64, 100}},
                    {480, {0x80, 64, 0}},
                    {0, {0x90, 67, 100}},
                    {480, {0x80, 67, 0}}}});
}

}  // namespace zav::test
