// Frame header encoding (remote_wire.h).
#include "remote/remote_wire.h"

#include "base/byte_order.h"

namespace kavolib::remote {

// Converts a frame header to and from its eight wire bytes; byte 7 is written as zero and skipped
// on reading. Both buffers must span eight bytes.
void writeHeader(uint8_t* out, const FrameHeader& header) {
    base::writeLe32(out, header.tag);
    base::writeLe16(out + 4, header.length);
    out[6] = header.type;
    out[7] = 0;
}

FrameHeader readHeader(const uint8_t* in) {
    FrameHeader header;
    header.tag = base::readLe32(in);
    header.length = base::readLe16(in + 4);
    header.type = in[6];
    return header;
}

}  // namespace kavolib::remote
