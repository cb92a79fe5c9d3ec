#include "ogg.h"

#include <setjmp.h>
#include <signal.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <mutex>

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

// libvorbis divides by numbers from the setup header that it never checks
// (a partition book of dimension 0 reaches the residue decoder), so a
// hostile file raises SIGFPE inside it. Each call into the library runs
// under a jump point: a SIGFPE there ends that decoder, not the process.
// Any other SIGFPE gets the disposition it had before.
thread_local sigjmp_buf* t_vorbis_jump = nullptr;
struct sigaction g_previous_fpe;

void on_fpe(int, siginfo_t*, void*) {
  if (sigjmp_buf* jump = t_vorbis_jump) {
    t_vorbis_jump = nullptr;
    siglongjmp(*jump, 1);
  }
  // Not ours: the faulting instruction runs again under the old handler.
  sigaction(SIGFPE, &g_previous_fpe, nullptr);
}

void install_fpe_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = on_fpe;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGFPE, &sa, &g_previous_fpe);
  });
}

// Runs `call` (one call into libvorbis); false when it raised SIGFPE.
template <class Call>
bool guarded(Call&& call) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 1)) return false;
  t_vorbis_jump = &jump;
  call();
  t_vorbis_jump = nullptr;
  return true;
}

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
  install_fpe_handler();
  std::unique_ptr<OggDecoder> d(new OggDecoder);
  d->mem_ = {data, size, 0};
  auto vf = std::make_unique<Vorbis>();
  ov_callbacks calls{mem_read, mem_seek, mem_close, mem_tell};
  int rc = -1;
  // After a fault the half-made state is cleared as far as it got.
  if (!guarded([&] { rc = ov_open_callbacks(&d->mem_, &vf->file, nullptr, 0, calls); }))
    ov_clear(&vf->file);
  if (rc != 0) return nullptr;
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
    long got = 0;
    if (broken_ || !guarded([&] {
          got = ov_read(&vf_->file, reinterpret_cast<char*>(out + done), want, 0, 2, 1, &section);
        })) {
      broken_ = true;  // the library's state is not to be trusted again
      break;
    }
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
  int rc = -1;
  if (broken_ || !guarded([&] { rc = ov_pcm_seek(&vf_->file, static_cast<ogg_int64_t>(frame)); }))
    broken_ = true;
  return !broken_ && rc == 0;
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
