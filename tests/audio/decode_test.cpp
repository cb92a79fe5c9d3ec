// The decoders: the wave chunk walk and the headers it refuses, PCM as it
// stands, MS-ADPCM against sox's own decode of files sox made, Ogg Vorbis
// against oggdec (vorbisfile) for files oggenc made.
#include <cstring>

#include "audio/adpcm.h"
#include "audio/source.h"
#include "audio_fixture.h"
#include "ogg_pages.h"

namespace zav::test {
namespace {

using audio::Source;
using audio::SourceKind;

std::vector<uint8_t> decode_all(Source& s, size_t extra = 0) {
  std::vector<uint8_t> out(s.decoded_bytes() + extra);
  s.decode(out.data(), out.size());
  return out;
}

std::vector<int16_t> as_s16(const std::vector<uint8_t>& b) {
  std::vector<int16_t> s(b.size() / 2);
  std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

// ---- wave headers ----

struct BadHeader {
  const char* what;
  void (*spoil)(std::vector<uint8_t>& file);  // applied to a good 16-bit stereo file
};

void set_u16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}
void set_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  set_u16(b, at, v & 0xFFFF);
  set_u16(b, at + 2, v >> 16);
}

// Offsets in pcm_wave()'s layout: fmt body at 20, data header at 36.
const BadHeader kBadHeaders[] = {
    {"shorter than a RIFF header", [](std::vector<uint8_t>& b) { b.resize(11); }},
    {"not RIFF", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
    {"not WAVE", [](std::vector<uint8_t>& b) { b[8] = 'X'; }},
    {"no data chunk", [](std::vector<uint8_t>& b) { b[36] = 'x'; }},
    {"no fmt chunk", [](std::vector<uint8_t>& b) { b[12] = 'x'; }},
    {"fmt chunk of 14 bytes", [](std::vector<uint8_t>& b) { set_u32(b, 16, 14); }},
    {"fmt chunk past the file", [](std::vector<uint8_t>& b) { b.resize(30); }},
    {"0 channels", [](std::vector<uint8_t>& b) { set_u16(b, 22, 0); }},
    {"3 channels",
     [](std::vector<uint8_t>& b) {
       set_u16(b, 22, 3);
       set_u16(b, 32, 6);
     }},
    {"rate 0", [](std::vector<uint8_t>& b) { set_u32(b, 24, 0); }},
    {"rate 4e9", [](std::vector<uint8_t>& b) { set_u32(b, 24, 4000000000u); }},
    {"block align 0", [](std::vector<uint8_t>& b) { set_u16(b, 32, 0); }},
    {"block align lies", [](std::vector<uint8_t>& b) { set_u16(b, 32, 3); }},
    {"24-bit",
     [](std::vector<uint8_t>& b) {
       set_u16(b, 34, 24);
       set_u16(b, 32, 6);
     }},
    {"float format tag", [](std::vector<uint8_t>& b) { set_u16(b, 20, 3); }},
    {"RIFF size ends before the data", [](std::vector<uint8_t>& b) { set_u32(b, 4, 20); }},
};

TEST(WaveHeader, RefusesWhatNoBufferCanPlay) {
  std::vector<uint8_t> good = pcm_wave(2, 22050, 16, s16_bytes(sine(100, 2, 22050, 440, 1000)));
  ASSERT_NE(Source::open(good), nullptr);
  for (const BadHeader& c : kBadHeaders) {
    std::vector<uint8_t> b = good;
    c.spoil(b);
    EXPECT_EQ(Source::open(b), nullptr) << c.what;
  }
}

TEST(WaveHeader, WalksPaddedChunksAndCutsDataAtTheFileEnd) {
  // An odd-sized chunk before `fmt ` (padded to even), and a data chunk that
  // claims more than the file holds.
  std::vector<uint8_t> b;
  put_id(b, "RIFF");
  put_u32(b, 0xFFFFFFF0u);
  put_id(b, "WAVE");
  put_id(b, "LIST");
  put_u32(b, 3);
  b.insert(b.end(), {'a', 'b', 'c', 0});
  std::vector<uint8_t> fmt_and_data = pcm_wave(1, 8000, 8, {10, 20, 30, 40, 50});
  b.insert(b.end(), fmt_and_data.begin() + 12, fmt_and_data.end());
  set_u32(b, 12 + 12 + 24 + 4, 1000000);  // the data size
  auto s = Source::open(b);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->format().bits, 8);
  EXPECT_EQ(s->decoded_bytes(), 5u);
  // Past the data: silence of 8-bit samples.
  EXPECT_EQ(decode_all(*s, 3), (std::vector<uint8_t>{10, 20, 30, 40, 50, 128, 128, 128}));
}

TEST(WaveHeader, PcmDecodesAsItStandsAndSeeks) {
  std::vector<int16_t> samples = noise(2000, 30000);
  auto s = Source::open(pcm_wave(2, 44100, 16, s16_bytes(samples)));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind(), SourceKind::Pcm);
  EXPECT_EQ(s->length_ms(), 1000 * 1000 / 44100);
  EXPECT_EQ(as_s16(decode_all(*s)), samples);
  s->seek(400);
  std::vector<uint8_t> part(8);
  EXPECT_EQ(s->decode(part.data(), 8), 8u);
  EXPECT_EQ(as_s16(part), std::vector<int16_t>(samples.begin() + 200, samples.begin() + 204));
}

// ---- MS-ADPCM ----

struct AdpcmCase {
  int channels, rate, frames;
};

class AdpcmAgainstSox : public ::testing::TestWithParam<AdpcmCase> {};

TEST_P(AdpcmAgainstSox, DecodesWhatSoxDecodes) {
  const AdpcmCase c = GetParam();
  ToolDir dir;
  std::vector<int16_t> pcm = sine(c.frames, c.channels, c.rate, 997, 12000);
  std::vector<int16_t> hiss = noise(c.frames * c.channels, 9000, c.frames);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(pcm[i] + hiss[i]);
  write_bytes(dir / "in.wav", pcm_wave(c.channels, c.rate, 16, s16_bytes(pcm)));
  ASSERT_TRUE(
      run_tool("sox " + (dir / "in.wav").string() + " -e ms-adpcm " + (dir / "a.wav").string()));
  ASSERT_TRUE(run_tool("sox " + (dir / "a.wav").string() + " -e signed-integer -b 16 " +
                       (dir / "d.wav").string()));
  // Both decode whole blocks: the last one is padded.
  std::vector<int16_t> theirs = wave_samples(read_bytes(dir / "d.wav"));
  ASSERT_GE(theirs.size(), pcm.size());

  auto s = Source::open(read_bytes(dir / "a.wav"));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->kind(), SourceKind::Adpcm);
  EXPECT_EQ(s->format().channels, c.channels);
  std::vector<int16_t> ours = as_s16(decode_all(*s));
  EXPECT_FALSE(s->damaged());
  EXPECT_EQ(ours, theirs);

  // Decoding resumes in the middle of a block.
  const audio::WaveInfo& w = s->wave();
  uint64_t frame = std::min<uint64_t>(w.samples_per_block + 37, theirs.size() / c.channels - 64);
  s->seek(frame * c.channels * 2);
  std::vector<uint8_t> part(64 * c.channels * 2);
  s->decode(part.data(), part.size());
  EXPECT_EQ(as_s16(part), std::vector<int16_t>(theirs.begin() + frame * c.channels,
                                               theirs.begin() + (frame + 64) * c.channels));
}

INSTANTIATE_TEST_SUITE_P(Formats, AdpcmAgainstSox,
                         ::testing::Values(AdpcmCase{1, 22050, 5000}, AdpcmCase{2, 44100, 7001},
                                           AdpcmCase{2, 8000, 300}));

// An MS-ADPCM file sox makes of `frames` of a 300 Hz tone, and its header.
bool sox_adpcm(int channels, int frames, std::vector<uint8_t>& file, audio::WaveInfo& w) {
  ToolDir dir;
  write_bytes(dir / "in.wav",
              pcm_wave(channels, 11025, 16, s16_bytes(sine(frames, channels, 11025, 300, 8000))));
  if (!run_tool("sox " + (dir / "in.wav").string() + " -e ms-adpcm " + (dir / "a.wav").string()))
    return false;
  file = read_bytes(dir / "a.wav");
  return audio::parse_wave(file.data(), file.size(), w);
}

TEST(Adpcm, DamagedBlocksAreSilentAndShortBlocksEndTheData) {
  std::vector<uint8_t> file;
  audio::WaveInfo w;
  ASSERT_TRUE(sox_adpcm(1, 4000, file, w));
  const size_t spb = w.samples_per_block;
  std::vector<int16_t> good = as_s16(decode_all(*Source::open(file)));

  // Block 1 names predictor 200 of 7: that block is silence, the others stand.
  std::vector<uint8_t> bad = file;
  bad[w.data_offset + w.block_align] = 200;
  auto s = Source::open(bad);
  ASSERT_NE(s, nullptr);
  std::vector<int16_t> out = as_s16(decode_all(*s));
  EXPECT_TRUE(s->damaged());
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + spb),
            std::vector<int16_t>(good.begin(), good.begin() + spb));
  EXPECT_EQ(std::vector<int16_t>(out.begin() + spb, out.begin() + 2 * spb),
            std::vector<int16_t>(spb, 0));
  EXPECT_EQ(std::vector<int16_t>(out.begin() + 2 * spb, out.end()),
            std::vector<int16_t>(good.begin() + 2 * spb, good.end()));

  // A file cut inside its last block: that block is not played.
  std::vector<uint8_t> cut(file.begin(), file.begin() + w.data_offset + 2 * w.block_align + 10);
  auto t = Source::open(cut);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->decoded_bytes(), 2 * spb * 2);
  EXPECT_EQ(t->length_ms(), int64_t(2 * spb * 1000 / 11025));
}

TEST(Adpcm, RefusesBlockLayoutsThatDoNotFit) {
  std::vector<uint8_t> file;
  audio::WaveInfo w;
  ASSERT_TRUE(sox_adpcm(2, 2000, file, w));
  // fmt body at 20: block align at 32, samples per block at 38, coefficient count at 40.
  struct Spoil {
    const char* what;
    size_t at;
    uint16_t value;
  } spoils[] = {
      {"block align 0", 32, 0},
      {"block align below the header", 32, 13},
      {"more samples than the block holds", 38, static_cast<uint16_t>(w.samples_per_block + 1)},
      {"one sample per block", 38, 1},
      {"no coefficients", 40, 0}};
  for (const Spoil& sp : spoils) {
    std::vector<uint8_t> b = file;
    set_u16(b, sp.at, sp.value);
    EXPECT_EQ(Source::open(b), nullptr) << sp.what;
  }
}

// ---- Ogg Vorbis ----

TEST(Ogg, DecodesWhatOggdecDecodesAndSeeks) {
  for (int channels : {1, 2}) {
    ToolDir dir;
    const int rate = 32000, frames = 20000;
    write_bytes(dir / "in.wav",
                pcm_wave(channels, rate, 16, s16_bytes(sine(frames, channels, rate, 523, 9000))));
    ASSERT_TRUE(run_tool("oggenc -Q -c COMMENT=lead-in -c ARTIST=x -o " + (dir / "a.ogg").string() +
                         " " + (dir / "in.wav").string()));
    ASSERT_TRUE(
        run_tool("oggdec -Q -o " + (dir / "d.wav").string() + " " + (dir / "a.ogg").string()));
    std::vector<int16_t> theirs = wave_samples(read_bytes(dir / "d.wav"));
    ASSERT_EQ(theirs.size(), size_t(frames) * channels);

    auto s = Source::open(read_bytes(dir / "a.ogg"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind(), SourceKind::Ogg);
    EXPECT_EQ(s->format().channels, channels);
    EXPECT_EQ(s->format().rate, rate);
    EXPECT_EQ(s->ogg_total_frames(), uint64_t(frames));
    EXPECT_EQ(s->length_ms(), int64_t(frames) * 1000 / rate);
    EXPECT_EQ(s->comment(), "lead-in");
    // Decoding past the end gives silence after the stream.
    std::vector<int16_t> ours = as_s16(decode_all(*s, 40));
    EXPECT_EQ(std::vector<int16_t>(ours.begin(), ours.begin() + theirs.size()), theirs);
    EXPECT_EQ(std::vector<int16_t>(ours.begin() + theirs.size(), ours.end()),
              std::vector<int16_t>(20, 0));

    s->seek(uint64_t(12345) * channels * 2);
    std::vector<uint8_t> part(100 * channels * 2);
    s->decode(part.data(), part.size());
    EXPECT_EQ(as_s16(part), std::vector<int16_t>(theirs.begin() + 12345 * channels,
                                                 theirs.begin() + 12445 * channels));
  }
}

TEST(Ogg, DamagedStreamsFailOrEndWithoutHarm) {
  ToolDir dir;
  write_bytes(dir / "in.wav", pcm_wave(2, 22050, 16, s16_bytes(noise(2 * 30000, 20000))));
  ASSERT_TRUE(
      run_tool("oggenc -Q -o " + (dir / "a.ogg").string() + " " + (dir / "in.wav").string()));
  std::vector<uint8_t> file = read_bytes(dir / "a.ogg");
  ASSERT_GT(file.size(), 4000u);

  EXPECT_EQ(Source::open({'O', 'g', 'g', 'S', 1, 2, 3}), nullptr);
  EXPECT_EQ(Source::open(std::vector<uint8_t>(file.begin(), file.begin() + 60)), nullptr);

  // Bytes spoiled after the headers, and the file cut short: whatever
  // decodes, decoding ends.
  std::vector<uint8_t> spoiled = file;
  for (size_t i = file.size() / 2; i < file.size() / 2 + 600; ++i) spoiled[i] ^= 0x5A;
  std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() * 2 / 3);
  for (const auto* b : {&spoiled, &cut}) {
    auto s = Source::open(*b);
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> out(2 * 2 * 40000);
    size_t got = s->decode(out.data(), out.size());
    EXPECT_LT(got, out.size());
  }
}

// A mutated file with valid page checksums whose setup makes libvorbis divide
// by zero in its residue decoder: it decodes what it can and ends, and so do
// seeks, instead of the process dying of SIGFPE.
TEST(Ogg, AFileThatMakesTheLibraryFaultEndsItsDecoding) {
  std::vector<uint8_t> file = read_bytes(ZAV_FUZZ_SEEDS "/ogg_fuzz/residue_fpe.ogg");
  ASSERT_GT(file.size(), 1000u);
  auto s = Source::open(file);
  ASSERT_NE(s, nullptr);  // the headers are whole: it fails in the first audio packets
  std::vector<uint8_t> out(1 << 16);
  EXPECT_LT(s->decode(out.data(), out.size()), out.size());
  EXPECT_EQ(s->decode(out.data(), out.size()), 0u);
  s->seek(0);
  EXPECT_EQ(s->decode(out.data(), out.size()), 0u);
  // Other files still decode after a fault.
  std::vector<uint8_t> tone = read_bytes(ZAV_FUZZ_SEEDS "/ogg_fuzz/tone.ogg");
  auto t = Source::open(tone);
  ASSERT_NE(t, nullptr);
  EXPECT_GT(t->decode(out.data(), 4096), 0u);
}

// The last granule position is what the length is told from; a hostile one
// near 2^62 must neither overflow nor wrap the byte count to nothing.
TEST(Ogg, AHugeStatedLengthNeitherOverflowsNorWraps) {
  ToolDir dir;
  const int rate = 32000;
  write_bytes(dir / "in.wav", pcm_wave(2, rate, 16, s16_bytes(noise(2 * 40000, 20000))));
  ASSERT_TRUE(
      run_tool("oggenc -Q -o " + (dir / "a.ogg").string() + " " + (dir / "in.wav").string()));
  std::vector<uint8_t> file = read_bytes(dir / "a.ogg");
  std::vector<OggPage> pages = ogg_pages(file.data(), file.size());
  ASSERT_GE(pages.size(), 4u);  // the first audio page, which sets the start, is not the last
  const uint64_t granule = uint64_t(1) << 62;
  ogg_set_granule(file.data(), pages.back(), granule);
  ogg_fix_checksums(file.data(), file.size());

  auto s = Source::open(file);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->ogg_total_frames(), granule);
  EXPECT_EQ(s->length_ms(), int64_t(1) << 57);    // 2^62 frames * 1000 / 32000
  EXPECT_EQ(s->decoded_bytes(), UINT64_MAX - 3);  // 2^64 bytes, saturated to whole frames
  // Decoding still ends with the data.
  std::vector<uint8_t> out(2 * 2 * 60000);
  EXPECT_LT(s->decode(out.data(), out.size()), out.size());
}

}  // namespace
}  // namespace zav::test
