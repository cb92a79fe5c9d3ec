/* Native libraries for zav scripts: what a library loaded by dll_load gets.
 *
 * Scripts call a library's functions through dll_call with 32-bit argument
 * words and get a 32-bit result. On a 64-bit host a word cannot hold a host
 * pointer, so a script's "pointer" arguments are script addresses: offsets
 * into the runtime's 4 GiB arena. A library that takes strings or buffers
 * exports zav_native_init; dll_load calls it once after loading, with the
 * host record below, and the library turns script addresses into pointers
 * with zav_ptr(), after checking them with the record's `committed`.
 *
 *   #include <zav/native.h>
 *   static const ZavNativeHost* host;
 *   ZAV_EXPORT void zav_native_init(const ZavNativeHost* h) { host = h; }
 *   ZAV_EXPORT uint32_t count_a(uint32_t text) {
 *     if (!host->committed(text, 1)) return 0;
 *     const char* s = (const char*)zav_ptr(host, text);
 *     ...
 *   }
 *
 * Parameters and the result are unsigned 32-bit integers in the C calling
 * convention; floats travel as their bit patterns. A function may take up to
 * 64 words. The record stays valid while the library is loaded; libraries
 * are unloaded by dll_unload and whenever the program stops or is replaced.
 */
#ifndef ZAV_NATIVE_H
#define ZAV_NATIVE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZAV_NATIVE_VERSION 1
#define ZAV_EXPORT __attribute__((visibility("default")))

typedef struct ZavNativeHost {
  uint32_t version; /* ZAV_NATIVE_VERSION */
  uint32_t size;    /* sizeof(ZavNativeHost) as the runtime knows it */
  /* Script address a is the byte at arena + a. */
  uint8_t* arena;
  /* 1 when [addr, addr + len) is committed script memory, else 0. Touch
     nothing else: memory outside it is not mapped. */
  int32_t (*committed)(uint32_t addr, uint32_t len);
  /* Non-zero once the scripts are to stop; zero while the program is paused. */
  const volatile int32_t* stop_flag;
  const volatile int32_t* running_flag;
  /* The configuration's Width, Height and Depth. */
  int32_t width, height, depth;
  /* The host-information record of the window's request 200 as seven
     32-bit words, the same on 32- and 64-bit hosts: the stop flag, the
     running flag, 0 (no instance handle), 0 (no window handle here), Width,
     Height, Depth. The flags are their current values; read the pointers
     above to follow them. */
  void (*host_info)(uint32_t record[7]);
} ZavNativeHost;

static inline void* zav_ptr(const ZavNativeHost* host, uint32_t addr) { return host->arena + addr; }

/* Exported by a library that wants the record. */
typedef void (*ZavNativeInit)(const ZavNativeHost* host);
#define ZAV_NATIVE_INIT_NAME "zav_native_init"

#ifdef __cplusplus
}
#endif

#endif /* ZAV_NATIVE_H */
