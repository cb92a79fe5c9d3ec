/*
 * Holds a sound file's bytes and decodes them on demand into PCM, choosing one of three paths by
 * kind: wave PCM copied straight, ADPCM decoded a block at a time into a scratch block, or Ogg
 * through the decoder. Every position is a byte offset into the decoded PCM. decode always fills
 * the requested count and pads whatever the source lacks with silence. seek resets the ADPCM block
 * state, so the next decode starts a fresh block at the new position.
 */
#include "source.h"

#include <algorithm>
#include <cstring>

#include "adpcm.h"

namespace zav::audio {

Source::~Source() = default;

std::unique_ptr<Source> Source::open(std::vector<uint8_t> bytes) {
  std::unique_ptr<Source> s(new Source);
  // The bytes are moved in before `data` is taken, so `data` and the wave offsets refer to the
  // Source's own copy.
  s->bytes_ = std::move(bytes);
  const uint8_t* data = s->bytes_.data();
  size_t size = s->bytes_.size();
  if (looks_like_ogg(data, size)) {
    s->ogg_ = OggDecoder::open(data, size);
    // The same channel and rate limits that wave_format_playable applies to wave files.
    if (!s->ogg_ || s->ogg_->channels() > 2 || s->ogg_->rate() < 100 || s->ogg_->rate() > 200000)
      return nullptr;
    s->kind_ = SourceKind::Ogg;
    s->format_ = {s->ogg_->channels(), s->ogg_->rate(), 16};
    return s;
  }
  if (!parse_wave(data, size, s->wave_) || !wave_format_playable(s->wave_)) return nullptr;
  const WaveInfo& w = s->wave_;
  if (w.tag == kWaveAdpcm) {
    s->kind_ = SourceKind::Adpcm;
    s->format_ = {w.channels, static_cast<int>(w.rate), 16};
    // Decoded bytes per block are samples_per_block × channels × 2, so 1024 samples in stereo give
    // 4096 bytes.
    s->block_bytes_ = static_cast<size_t>(w.samples_per_block) * w.channels * 2;
    s->block_.resize(static_cast<size_t>(w.samples_per_block) * w.channels);
  } else {
    s->kind_ = SourceKind::Pcm;
    s->format_ = {w.channels, static_cast<int>(w.rate), w.bits};
  }
  return s;
}

uint64_t Source::decoded_bytes() const {
  switch (kind_) {
    case SourceKind::Pcm: return wave_.data_size;
    // Only whole blocks count. With 10000 data bytes and a block_align of 2048, that is 4 blocks
    // of block_bytes_ each, and the trailing partial block is dropped.
    case SourceKind::Adpcm: return uint64_t(wave_.data_size / wave_.block_align) * block_bytes_;
    case SourceKind::Ogg: {
      // The stated length comes from the file: saturate rather than wrap.
      const uint64_t frame = uint64_t(format_.channels) * 2, frames = ogg_->total_frames();
      // On overflow it saturates to the largest multiple of the frame size, so the length stays
      // frame-aligned.
      return frames > UINT64_MAX / frame ? UINT64_MAX - UINT64_MAX % frame : frames * frame;
    }
  }
  return 0;
}

int64_t Source::length_ms() const {
  const int64_t rate = format_.rate;
  switch (kind_) {
    case SourceKind::Ogg: {
      // Whole seconds first: a hostile granule position reaches 2^63.
      const uint64_t frames = ogg_->total_frames(), r = uint64_t(rate);
      if (frames / r > uint64_t(INT64_MAX) / 1000) return INT64_MAX;
      // Whole seconds and the remainder are converted separately so frames × 1000 cannot overflow.
      // For 70000 frames at 44100 Hz this gives 1000 + 25900 × 1000 / 44100 = 1587 ms.
      const uint64_t ms = frames / r * 1000 + frames % r * 1000 / r;
      return ms > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(ms);
    }
    case SourceKind::Pcm: return int64_t(wave_.data_size / wave_.block_align) * 1000 / rate;
    case SourceKind::Adpcm:
      return int64_t(wave_.data_size / wave_.block_align) * wave_.samples_per_block * 1000 / rate;
  }
  return 0;
}

size_t Source::decode(uint8_t* out, size_t n) {
  size_t got = 0;
  switch (kind_) {
    case SourceKind::Pcm: got = decode_pcm(out, n); break;
    case SourceKind::Adpcm: got = decode_adpcm(out, n); break;
    case SourceKind::Ogg: got = ogg_->read(out, n); break;
  }
  // Pads the shortfall: 8-bit samples are unsigned, so their silence is 128.
  std::memset(out + got, format_.bits == 8 ? 128 : 0, n - got);
  return got;
}

size_t Source::decode_pcm(uint8_t* out, size_t n) {
  if (data_pos_ >= wave_.data_size) return 0;
  size_t take = static_cast<size_t>(std::min<uint64_t>(n, wave_.data_size - data_pos_));
  std::memcpy(out, bytes_.data() + wave_.data_offset + data_pos_, take);
  data_pos_ += take;
  return take;
}

size_t Source::decode_adpcm(uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (block_remaining_ == 0) {
      // data_pos_ counts decoded bytes. Its block index times block_align gives the block's offset
      // in the data chunk.
      uint64_t index = data_pos_ / block_bytes_;
      uint64_t start = index * wave_.block_align;
      // The block must lie wholly inside the data chunk.
      if (start + wave_.block_align > wave_.data_size) break;
      if (!decode_adpcm_block(wave_, bytes_.data() + wave_.data_offset + start, block_.data()))
        damaged_ = true;
      // Counts from data_pos_'s offset within the block, so a mid-block position resumes there.
      // With 4096-byte blocks, position 5000 is block 1, offset 904, with 3192 bytes left.
      block_remaining_ = block_bytes_ - data_pos_ % block_bytes_;
    }
    size_t offset = block_bytes_ - block_remaining_;
    size_t take = std::min(block_remaining_, n - done);
    std::memcpy(out + done, reinterpret_cast<const uint8_t*>(block_.data()) + offset, take);
    done += take;
    block_remaining_ -= take;
    data_pos_ += take;
  }
  return done;
}

void Source::seek(uint64_t pos) {
  if (kind_ == SourceKind::Ogg) {
    // Ogg positions are 16-bit frames, so the byte offset is divided by channels × 2.
    ogg_->seek_frame(pos / (format_.channels * 2));
    return;
  }
  data_pos_ = pos;
  // Zero remaining forces the next ADPCM decode to decode the block at the new position.
  block_remaining_ = 0;
}

std::string Source::comment() const { return ogg_ ? ogg_->comment() : std::string(); }

}  // namespace zav::audio
