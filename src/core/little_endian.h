// Little-endian words in byte buffers, for the file layouts the program
// writes beside the store's (the search file and its side file): the same
// bytes on every host, whatever its own order.
#ifndef ZEV_CORE_LITTLE_ENDIAN_H_
#define ZEV_CORE_LITTLE_ENDIAN_H_

#include <cstdint>

namespace zev {

inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t Get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace zev

#endif  // ZEV_CORE_LITTLE_ENDIAN_H_
