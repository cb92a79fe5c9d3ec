/*
 * Exercises the LZW compressor and expander through their in-memory entry points. A compressed
 * file is an 8-byte header beginning "zav", followed by codes that start 9 bits wide: 256 ends the
 * stream, 257 widens later codes by one bit, 258 resets the dictionary to 9 bits, and new strings
 * are numbered from 259. Expansion reports the header's declared length separately from the bytes
 * it actually produced. The expand helper pads the output with zeros up to the declared length.
 * hand_stream, from the fixture, builds streams from explicit (code, width) pairs for the corrupt
 * and edge cases.
 */
#include "files/lzw.h"

#include <cstdlib>
#include <random>
#include <thread>

#include "files_fixture.h"

namespace zav::test {
namespace {

using files::Expanded;
using files::ExpandStatus;

// A fixed seed gives the same bytes on every run, so a failure repeats.
std::string random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

std::string compress(const std::string& s) {
  return files::compress_to_memory(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Expands a whole compressed file; the zero tail is spelled out.
ExpandStatus expand(const std::string& file, std::string& out) {
  // `length` receives the declared size and `e.produced` counts the bytes actually decoded.
  // free_expanded runs on every status with whatever `e` holds.
  uint32_t length = 0;
  Expanded e;
  ExpandStatus st = files::expand_from_memory(reinterpret_cast<const uint8_t*>(file.data()),
                                              file.size(), length, e);
  out.clear();
  if (st == ExpandStatus::kOk) {
    out.assign(reinterpret_cast<char*>(e.data), e.produced);
    // Bytes past `produced` are filled with zeros up to the declared length, which is how a stream
    // that stops early reads.
    out.resize(length, '\0');
  }
  files::free_expanded(e.data, e.produced);
  return st;
}

// The codes of a stream, following its width changes.
std::vector<uint32_t> codes_of(const std::string& file) {
  // The 8-byte header is skipped. Reading follows the widths the stream itself sets: +1 after each
  // 257, back to 9 after 258. It stops at 256 or when the bits run out.
  files::BitReader r = files::bit_reader_over(file.data() + 8, file.size() - 8);
  std::vector<uint32_t> codes;
  int width = 9;
  uint32_t c;
  while (files::bit_get(r, width, c)) {
    codes.push_back(c);
    if (c == 256) break;
    if (c == 257) ++width;
    if (c == 258) width = 9;
  }
  return codes;
}

TEST(Lzw, OneByteIsTheByteAndTheEndCode) {
  // 'A' and 256 as two 9-bit codes: 001000001 100000000, padded with zeros.
  EXPECT_EQ(compress("A"), std::string("zav\0\0\0\0\1\x20\xC0\x00", 11));
}

TEST(Lzw, RoundTrips) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "the quick brown fox " + std::to_string(i % 37) + "\n";
  struct Case {
    const char* what;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"one byte", "\xFF"},
      {"a run (a string defined by its own use)", std::string(100000, 'a')},
      {"text", text},
      {"random, through several dictionary resets", random_bytes(300000, 1)},
      {"every byte value",
       [] {
         std::string s;
         for (int i = 0; i < 256 * 4; ++i) s += static_cast<char>(i * 7);
         return s;
       }()},
  };
  for (const Case& c : cases) {
    std::string packed = compress(c.data), back;
    ASSERT_EQ(expand(packed, back), ExpandStatus::kOk) << c.what;
    EXPECT_EQ(back, c.data) << c.what;
    // The size check applies only to large inputs that are not the random one (its name starts
    // with 'r'), since random bytes do not shrink.
    if (c.data.size() > 10000 && c.what[0] != 'r') {
      EXPECT_LT(packed.size(), c.data.size() / 3) << c.what;
    }
  }
}

TEST(Lzw, WidthGrowsAt512AndTheDictionaryResetsAt32768) {
  // Every data code but the last makes a new string, so the widths and the
  // reset come where the next code reaches each limit.
  std::vector<uint32_t> codes = codes_of(compress(random_bytes(200000, 2)));
  std::vector<size_t> widen, reset;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == 257) widen.push_back(i);
    if (codes[i] == 258) reset.push_back(i);
  }
  ASSERT_GE(reset.size(), 2u);
  // Code 259 is made with the first emitted code, so when code k is made
  // k - 259 data codes (and the 257s) came before it.
  ASSERT_GE(widen.size(), 6u);
  // Code 512 would be made by the 254th data code, so 257 comes after 253 data codes, at index
  // 253.
  EXPECT_EQ(widen[0], 512u - 259u);  // next code 512: 253 codes, then 257
  // Code 1024 is made after 765 data codes, and the earlier 257 adds one index: 766.
  EXPECT_EQ(widen[1], 1024u - 259u + 1);
  EXPECT_EQ(widen[5], 16384u - 259u + 5);
  // 32768 - 259 = 32509 data codes, plus six 257s, puts the reset at index 32515.
  EXPECT_EQ(reset[0], 32768u - 259u + 6);   // six 257s (9 -> 15 bits), never a 16th bit
  // After the reset the width is 9 again. The +1 skips the reset code itself, then 253 data codes
  // come before the next 257.
  EXPECT_EQ(widen[6], reset[0] + 1 + 253);  // and again from 9 bits
}

// In the first case, 259 is used while it is being defined: it is 'a' plus its own first byte,
// "aa", giving "a" + "aa" + "a". In the reset case, 259 is "ab" and the 258 discards it before
// 'c'. In the widening case, 'y' and 259 ("xy") are read at 10 bits.
TEST(Lzw, HandWrittenStreams) {
  struct Case {
    const char* what;
    uint32_t length;
    std::initializer_list<std::pair<uint32_t, int>> codes;
    ExpandStatus status;
    std::string expected;
  } cases[] = {
      {"a string used while it is defined",
       4,
       {{'a', 9}, {259, 9}, {'a', 9}, {256, 9}},
       ExpandStatus::kOk,
       "aaaa"},
      {"reset in mid-stream",
       5,
       {{'a', 9}, {'b', 9}, {259, 9}, {258, 9}, {'c', 9}, {256, 9}},
       ExpandStatus::kOk,
       "ababc"},
      {"wider codes after 257",
       4,
       {{'x', 9}, {257, 9}, {'y', 10}, {259, 10}, {256, 10}},
       ExpandStatus::kOk,
       "xyxy"},
      {"no end code: the stream just stops",
       4,
       {{'q', 9}},
       ExpandStatus::kOk,
       std::string("q\0\0\0", 4)},
      {"empty data", 0, {{256, 9}}, ExpandStatus::kOk, ""},
      {"a code beyond the dictionary", 9, {{'a', 9}, {300, 9}}, ExpandStatus::kCorrupt, ""},
      {"a control code where a literal must be",
       9,
       {{257, 9}, {'a', 10}},
       ExpandStatus::kCorrupt,
       ""},
      {"wider than 15 bits",
       9,
       {{'a', 9}, {257, 9}, {257, 10}, {257, 11}, {257, 12}, {257, 13}, {257, 14}, {257, 15}},
       ExpandStatus::kCorrupt,
       ""},
      {"more data than declared", 2, {{'a', 9}, {'b', 9}, {'c', 9}}, ExpandStatus::kCorrupt, ""},
      {"a length no file has", 0xFFFFFFFF, {{'a', 9}}, ExpandStatus::kCorrupt, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    // hand_stream writes the declared length and the codes at exactly the widths given, so widths
    // the expander does not expect show up as corruption.
    std::string stream = hand_stream(c.length, c.codes);
    ExpandStatus st = expand(stream, out);
    EXPECT_EQ(st, c.status) << c.what;
    if (st == ExpandStatus::kOk) {
      EXPECT_EQ(out, c.expected) << c.what;
    }
  }
}

// A stream cut in half still expands with kOk. It declares the full length, yields a correct
// prefix longer than a quarter of the data, and reads as zeros after that prefix.
TEST(Lzw, TruncatedStreamGivesAZeroTail) {
  std::string data = random_bytes(50000, 3);
  std::string packed = compress(data);
  std::string cut = packed.substr(0, packed.size() / 2);
  uint32_t length = 0;
  Expanded e;
  ASSERT_EQ(files::expand_from_memory(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(),
                                      length, e),
            ExpandStatus::kOk);
  EXPECT_EQ(length, data.size());
  EXPECT_GT(e.produced, data.size() / 4);
  EXPECT_LT(e.produced, data.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e.data), e.produced), data.substr(0, e.produced));
  files::free_expanded(e.data, e.produced);
  std::string back;  // and the rest reads as zeros
  ASSERT_EQ(expand(cut, back), ExpandStatus::kOk);
  EXPECT_EQ(back.size(), data.size());
  EXPECT_EQ(back.find_first_not_of('\0', e.produced), std::string::npos);
}

TEST(Lzw, FalseLengthCostsNoMemory) {
  // Declares 2 GiB - 1 and holds one byte: only what was produced is stored.
  std::string stream = hand_stream(0x7FFFFFFF, {{'z', 9}, {256, 9}});
  uint32_t length = 0;
  Expanded e;
  ASSERT_EQ(files::expand_from_memory(reinterpret_cast<const uint8_t*>(stream.data()),
                                      stream.size(), length, e),
            ExpandStatus::kOk);
  // The declared length is reported as given, while only the single decoded byte is allocated and
  // stored.
  EXPECT_EQ(length, 0x7FFFFFFFu);
  EXPECT_EQ(e.produced, 1u);
  files::free_expanded(e.data, e.produced);
}

TEST(Lzw, NotACompressedFile) {
  std::string out;
  // Empty input, the bare magic, a header cut to 6 bytes and a magic with different letter case
  // are all rejected.
  for (std::string s : {std::string(""), std::string("zav"), std::string("zav\0\0\0", 6),
                        std::string("ZAV\0\0\0\0\1\x20\xC0\0", 11)})
    EXPECT_EQ(expand(s, out), ExpandStatus::kCorrupt) << s.size();
}

// Four threads compress and expand at once. If they shared dictionary state, the round trips would
// come back wrong.
TEST(Lzw, ThreadsDoNotShareADictionary) {
  auto work = [](uint32_t seed, bool* ok) {
    *ok = true;
    for (int i = 0; i < 6 && *ok; ++i) {
      std::string data = random_bytes(60000, seed + i) + std::string(20000, char(seed));
      std::string back;
      *ok = expand(compress(data), back) == ExpandStatus::kOk && back == data;
    }
  };
  // Each thread writes only its own flag, and the flags are read only after every join.
  bool ok[4];
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t) threads.emplace_back(work, 10 * t + 5, &ok[t]);
  for (auto& t : threads) t.join();
  for (bool b : ok) EXPECT_TRUE(b);
}

}  // namespace
}  // namespace zav::test
