// What a byte stream gives the channel link: the serial port of the Bluetooth library or the
// socket of the TCP library. LinkConnection drives it; the port opens and closes the device,
// moves bytes and writes its own trace lines about them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "layers/link_engine.h"

namespace layers::link {

class LinkPort {
  public:
    virtual ~LinkPort() = default;

    // Opens the device of the connection key; false when it could not be opened (or already
    // was open).
    virtual bool open(uint16_t type, uint32_t address) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Reads up to `n` bytes of the current frame part (`inTelegram`: the telegram, else the
    // header). Answers the bytes read, 0 when none came within the port's own wait (the
    // receive loop then checks its stop flag and asks again, so no wait is long), or -1 with
    // `fault` set when the stream failed.
    virtual int32_t read(uint8_t* into, size_t n, bool inTelegram, ReadFault& fault) = 0;
    // Writes all bytes (a whole pending telegram); false when that failed.
    virtual bool write(std::span<const uint8_t> bytes) = 0;
    // Writes the synchronisation telegram; the TCP port traces its own failure.
    virtual bool writeSync(std::span<const uint8_t> bytes) { return write(bytes); }
    // Discards what waits in both directions (serial port only).
    virtual bool purge() { return true; }
};

}  // namespace layers::link
