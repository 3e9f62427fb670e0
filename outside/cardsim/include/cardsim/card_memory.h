// Byte access to a card's dual-ported memory as both sides use it: the host through its
// mapped window, the card's processor through its own. Every access is a single-byte atomic
// load or store (acquire / release), so a value written before a handshake byte is seen by
// the side that reads the handshake byte; wider values are composed little-endian from
// bytes, as the memory format defines them. Blocks are copied byte by byte the same way.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace cardsim {

inline uint8_t load8(const uint8_t* p) {
    return std::atomic_ref<uint8_t>(*const_cast<uint8_t*>(p)).load(std::memory_order_acquire);
}
inline void store8(uint8_t* p, uint8_t v) {
    std::atomic_ref<uint8_t>(*p).store(v, std::memory_order_release);
}
inline uint16_t load16(const uint8_t* p) { return uint16_t(load8(p) | (load8(p + 1) << 8)); }
inline void store16(uint8_t* p, uint16_t v) {
    store8(p, uint8_t(v));
    store8(p + 1, uint8_t(v >> 8));
}
inline uint32_t load32(const uint8_t* p) { return uint32_t(load16(p)) | (uint32_t(load16(p + 2)) << 16); }
inline void store32(uint8_t* p, uint32_t v) {
    store16(p, uint16_t(v));
    store16(p + 2, uint16_t(v >> 16));
}
inline void copyIn(uint8_t* to, const uint8_t* from, size_t n) {
    for (size_t i = 0; i < n; ++i) store8(to + i, from[i]);
}
inline void copyOut(uint8_t* to, const uint8_t* from, size_t n) {
    for (size_t i = 0; i < n; ++i) to[i] = load8(from + i);
}

}  // namespace cardsim
