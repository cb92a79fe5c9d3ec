/* A native library for zav scripts: plain 32-bit functions, and functions
 * that take script strings through the plugin interface of zav/native.h.
 * Built as libnative_demo.so beside native.c; the script loads it as
 * "native_demo.dll", the name a game written on Windows would use.
 *
 *   cc -shared -fPIC -I../../include -o libnative_demo.so native_demo.c
 */
#include <zav/native.h>

static const ZavNativeHost* host;

ZAV_EXPORT void zav_native_init(const ZavNativeHost* h) {
  if (h->version == ZAV_NATIVE_VERSION) host = h;
}

/* sumN(a1..aN) = 1*a1 + 2*a2 + ... + N*aN: the order of the words shows. */
ZAV_EXPORT uint32_t sum0(void) { return 1000; }
#define P(i) uint32_t a##i
ZAV_EXPORT uint32_t sum1(P(1)) { return a1; }
ZAV_EXPORT uint32_t sum2(P(1), P(2)) { return a1 + 2 * a2; }
ZAV_EXPORT uint32_t sum8(P(1), P(2), P(3), P(4), P(5), P(6), P(7), P(8)) {
  return a1 + 2 * a2 + 3 * a3 + 4 * a4 + 5 * a5 + 6 * a6 + 7 * a7 + 8 * a8;
}
ZAV_EXPORT uint32_t sum16(P(1), P(2), P(3), P(4), P(5), P(6), P(7), P(8), P(9), P(10), P(11),
                          P(12), P(13), P(14), P(15), P(16)) {
  return a1 + 2 * a2 + 3 * a3 + 4 * a4 + 5 * a5 + 6 * a6 + 7 * a7 + 8 * a8 + 9 * a9 + 10 * a10 +
         11 * a11 + 12 * a12 + 13 * a13 + 14 * a14 + 15 * a15 + 16 * a16;
}

/* The length of a script string, or -1 when it is not in script memory. */
ZAV_EXPORT uint32_t text_length(uint32_t text) {
  uint32_t n = 0;
  if (!host) return (uint32_t)-1;
  while (host->committed(text + n, 1)) {
    if (((const char*)zav_ptr(host, text))[n] == 0) return n;
    n++;
  }
  return (uint32_t)-1;
}

/* Turns a script string to upper case in place; its length. */
ZAV_EXPORT uint32_t to_upper(uint32_t text) {
  uint32_t n = text_length(text), i;
  char* s;
  if (n == (uint32_t)-1) return n;
  s = (char*)zav_ptr(host, text);
  for (i = 0; i < n; i++)
    if (s[i] >= 'a' && s[i] <= 'z') s[i] = (char)(s[i] - 32);
  return n;
}

/* The host record's Width (word 4 of request 200's record). */
ZAV_EXPORT uint32_t screen_width(void) {
  uint32_t record[7];
  if (!host) return 0;
  host->host_info(record);
  return record[4];
}
