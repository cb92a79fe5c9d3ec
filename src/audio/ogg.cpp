#include "ogg.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

#include "platform/lazy_libs.h"

namespace zav::audio {

struct OggDecoder::Vorbis {
  OggVorbis_File file;
};

namespace {

using Memory = OggDecoder::Memory;

size_t mem_read(void* out, size_t size, size_t count, void* source) {
  Memory& m = *static_cast<Memory*>(source);
  if (size == 0) return 0;
  // Whole items only, never past the end.
  size_t items = std::min(count, (m.size - m.pos) / size);
  std::memcpy(out, m.data + m.pos, items * size);
  m.pos += items * size;
  return items;
}

int mem_seek(void* source, ogg_int64_t offset, int origin) {
  Memory& m = *static_cast<Memory*>(source);
  int64_t base = origin == SEEK_SET   ? 0
                 : origin == SEEK_CUR ? int64_t(m.pos)
                 : origin == SEEK_END ? int64_t(m.size)
                                      : -1;
  if (base < 0) return -1;
  // Offsets beyond any file size are refused before they can overflow.
  if (offset > int64_t(m.size) || offset < -int64_t(m.size)) return -1;
  int64_t target = base + offset;
  if (target < 0 || target > int64_t(m.size)) return -1;
  m.pos = static_cast<size_t>(target);
  return 0;
}

int mem_close(void*) { return 0; }

long mem_tell(void* source) { return static_cast<long>(static_cast<Memory*>(source)->pos); }

// A stream whose packets keep failing is not read forever.
constexpr int kMaxFailures = 64;

}  // namespace

bool looks_like_ogg(const uint8_t* data, size_t size) {
  return size >= 4 && std::memcmp(data, "OggS", 4) == 0;
}

OggDecoder::~OggDecoder() {
  if (vf_) ov_clear(&vf_->file);
}

std::unique_ptr<OggDecoder> OggDecoder::open(const uint8_t* data, size_t size) {
  std::string why;
  if (!platform::load_vorbis(why)) return nullptr;
  std::unique_ptr<OggDecoder> d(new OggDecoder);
  d->mem_ = {data, size, 0};
  auto vf = std::make_unique<Vorbis>();
  ov_callbacks calls{mem_read, mem_seek, mem_close, mem_tell};
  if (ov_open_callbacks(&d->mem_, &vf->file, nullptr, 0, calls) != 0) return nullptr;
  d->vf_ = std::move(vf);
  vorbis_info* info = ov_info(&d->vf_->file, -1);
  if (!info || info->channels < 1 || info->rate < 1) return nullptr;
  d->channels_ = info->channels;
  d->rate_ = static_cast<int>(info->rate);
  ogg_int64_t total = ov_pcm_total(&d->vf_->file, -1);
  d->total_ = total > 0 ? static_cast<uint64_t>(total) : 0;
  return d;
}

size_t OggDecoder::read(uint8_t* out, size_t bytes) {
  size_t done = 0;
  int failures = 0;
  while (done < bytes) {
    int section = 0;
    int want = static_cast<int>(std::min<size_t>(bytes - done, 1 << 20));
    long got = ov_read(&vf_->file, reinterpret_cast<char*>(out + done), want, 0, 2, 1, &section);
    if (got == 0) break;
    if (got < 0) {
      if (++failures > kMaxFailures) break;
      continue;
    }
    failures = 0;
    done += static_cast<size_t>(got);
  }
  return done;
}

bool OggDecoder::seek_frame(uint64_t frame) {
  return ov_pcm_seek(&vf_->file, static_cast<ogg_int64_t>(frame)) == 0;
}

std::string OggDecoder::comment() const {
  vorbis_comment* vc = ov_comment(&vf_->file, -1);
  if (!vc) return {};
  for (int i = 0; i < vc->comments; ++i) {
    const char* c = vc->user_comments[i];
    int len = vc->comment_lengths[i];
    if (c && len >= 8 && std::memcmp(c, "COMMENT=", 8) == 0) return std::string(c + 8, len - 8);
  }
  return {};
}

}  // namespace zav::audio
