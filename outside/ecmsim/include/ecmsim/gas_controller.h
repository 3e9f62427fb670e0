// The outside firm's gas-engine controller on a J1708 EcmNode, at MID 175: the controller's
// side of the data link's WGC record requests. Every message is in escape form: (sender's MID,
// 0xFE, recipient's MID), then 0xC0, the count of what follows plus 5, the record (16-bit, high
// byte first), the offset (likewise), the record type's code and the data. The controller takes
// only what the tool's MID sends it and answers (175, 0xFE, the tool's MID) and a body:
//   - reads: item 4 (code 0x10) C6, the length and the identification text; item 5 (0x11) 41
//     and the container number, item 7 (0x13) 40 and the checksum it holds, both low byte
//     first; item 10 (0x16) 04 and the checksum kind;
//   - the announcement of a block (type 3; the record is the block's start) and the preparing
//     write (type 8) are answered C5 03 00 and the request's offset; the pieces (type 0; the
//     record is the address, the offset the sequence number) are not answered;
//   - the checksum request (type 1) and the reset (type 6) get no answer of their own: the
//     controller broadcasts (175, 0x40, 0xC5, 0x03, 0x00, checksum high byte first) or
//     (175, 0x40, 0x03, 0x00).
// A download is what the controller takes from an announcement (or a first piece) up to the
// next checksum request, which closes it: its checksum, the 16-bit sum of its bytes, becomes
// the one the controller holds. A checksum request with nothing taken reports the checksum
// held, at first the options' one.
//
// The node's log (operations) notes, in order: "read N", "announce AAAA", "prepare",
// "piece AAAA L S" (hex address, length, sequence), "checksum XXXX", "reset".
//
// Not thread-safe: use it, as the node, only between frames (NodeBinding::withNode).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ecmsim/ecm_node.h"

namespace ecmsim {

inline constexpr uint8_t kGasControllerAddress = 175;

struct GasControllerOptions {
    uint8_t toolAddress = 64;
    std::string identification = "GCM-1";  // item 4, at most 10 bytes
    uint16_t container = 1;                // item 5
    uint8_t checksumKind = 1;              // item 10
    uint16_t heldChecksum = 0xFFFF;        // before the first download
};

// One piece as the controller took it.
struct GasPiece {
    uint16_t address = 0;
    uint16_t sequence = 0;
    Bytes bytes;
};

// A block of a download: pieces whose addresses continue each other.
struct GasBlock {
    uint16_t start = 0;
    Bytes bytes;
    bool operator==(const GasBlock&) const = default;
};

struct GasDownload {
    std::vector<uint16_t> announced;  // the announcements' start addresses
    std::vector<GasPiece> pieces;
    uint16_t checksum = 0;  // set when the download closed
    // The pieces joined where their addresses continue.
    std::vector<GasBlock> blocks() const;
};

class GasController {
  public:
    // Makes `node` (a J1708 node) the controller.
    explicit GasController(EcmNode& node, GasControllerOptions options = {});

    // The downloads closed so far, oldest first.
    const std::vector<GasDownload>& downloads() const;
    // The checksum it holds (item 7).
    uint16_t checksum() const;
    uint32_t resets() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace ecmsim
