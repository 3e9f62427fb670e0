// The gas-engine controller's model; see gas_controller.h.
#include "ecmsim/gas_controller.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

namespace ecmsim {
namespace {

constexpr uint8_t kEscapePid = 0xFE;
constexpr uint8_t kRecordRequest = 0xC0;
constexpr uint8_t kRecordHead = 5;    // the bytes before the record fields
// The least value the length byte may have, since it counts these fields plus the data.
constexpr uint8_t kRecordFields = 5;  // record, offset, type
constexpr uint8_t kWriteAnswer = 0xC5;
constexpr uint8_t kWriteAnswerLength = 0x03;
constexpr uint8_t kBroadcast = 0x40;
constexpr size_t kMaxIdentification = 10;

// The record types' codes on the wire.
constexpr uint8_t kCodePiece = 0x00;
constexpr uint8_t kCodeChecksum = 0x01;
constexpr uint8_t kCodeAnnounce = 0x03;
constexpr uint8_t kCodeReset = 0x12;
constexpr uint8_t kCodePrepare = 0x14;
constexpr uint8_t kCodeIdentification = 0x10;
constexpr uint8_t kCodeContainer = 0x11;
constexpr uint8_t kCodeHeldChecksum = 0x13;
constexpr uint8_t kCodeChecksumKind = 0x16;

// Pads to four digits, so 0x2A is logged as 002A.
std::string hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", unsigned(value));
    return text;
}

// One record request as the tool sends it.
struct GasRequest {
    uint16_t record = 0;
    // Kept as separate bytes because the write answer echoes them; offset() joins them, so 0x01
    // and 0x20 give 0x0120.
    uint8_t offsetHigh = 0;
    uint8_t offsetLow = 0;
    uint8_t code = 0;
    Bytes data;
    uint16_t offset() const { return uint16_t(offsetHigh << 8 | offsetLow); }
};

}  // namespace

// Everything the controller remembers, shared by GasController and the handler it installs in the
// node. At most one download is open; it moves to closed once its checksum is taken.
struct GasController::State {
    GasControllerOptions options;
    std::vector<GasDownload> closed;
    std::optional<GasDownload> open;
    // Starts from the options and changes only when a download with pieces is closed.
    uint16_t held = 0;
    uint32_t resets = 0;

    // Accepts only a record request from the configured tool to this controller. The length byte
    // counts the 5 field bytes plus data: 7 means 2 data bytes and a message of at least 12. Bytes
    // beyond that are ignored.
    std::optional<GasRequest> parse(const Bytes& m) const {
        if (m.size() < kRecordHead + kRecordFields || m[0] != options.toolAddress ||
            m[1] != kEscapePid || m[2] != kGasControllerAddress || m[3] != kRecordRequest ||
            m[4] < kRecordFields || m.size() < size_t(kRecordHead) + m[4])
            return std::nullopt;
        GasRequest r;
        r.record = uint16_t(m[5] << 8 | m[6]);
        r.offsetHigh = m[7];
        r.offsetLow = m[8];
        r.code = m[9];
        r.data.assign(m.begin() + 10, m.begin() + kRecordHead + m[4]);
        return r;
    }
    Bytes addressed(Bytes body) const {
        Bytes answer = {kGasControllerAddress, kEscapePid, options.toolAddress};
        answer.insert(answer.end(), body.begin(), body.end());
        return answer;
    }
    // Opens a download on demand, so a piece that arrives without an announcement still has
    // somewhere to go.
    GasDownload& current() {
        if (!open) open.emplace();
        return *open;
    }
    // Closes the open download and returns its checksum. Without pieces nothing is added to
    // closed, any announcements are dropped and the held checksum is returned unchanged.
    uint16_t closeDownload() {
        if (!open || open->pieces.empty()) {
            open.reset();
            return held;
        }
        uint16_t sum = 0;
        // A plain byte sum kept to 16 bits: FF FF 02 gives 0x0200, and a sum passing 0xFFFF wraps
        // to 0.
        for (const GasPiece& piece : open->pieces)
            for (uint8_t byte : piece.bytes) sum = uint16_t(sum + byte);
        open->checksum = sum;
        closed.push_back(std::move(*open));
        // Moving from the optional's content leaves it engaged, so without this the next piece
        // would land in the emptied download.
        open.reset();
        held = sum;
        return sum;
    }

    // Serves one message, noting each recognised request in the node's log. An empty list means
    // silence, which is what unparsed messages and unknown codes get.
    std::vector<Bytes> answer(EcmNode& node, const Bytes& message) {
        const std::optional<GasRequest> r = parse(message);
        if (!r) return {};
        const Bytes written = {kWriteAnswer, kWriteAnswerLength, 0, r->offsetHigh, r->offsetLow};
        switch (r->code) {
            case kCodeIdentification: {
                node.noteOperation("read 4");
                const std::string& id = options.identification;
                const size_t n = std::min(id.size(), kMaxIdentification);
                Bytes body = {0xC6, uint8_t(n)};
                body.insert(body.end(), id.begin(), id.begin() + long(n));
                return {addressed(std::move(body))};
            }
            case kCodeContainer:
                node.noteOperation("read 5");
                // Low byte first, as for the held checksum below: 0x1234 goes out as 34 12. The
                // checksum answer to a download puts the high byte first.
                return {
                    addressed({0x41, uint8_t(options.container), uint8_t(options.container >> 8)})};
            case kCodeHeldChecksum:
                node.noteOperation("read 7");
                return {addressed({0x40, uint8_t(held), uint8_t(held >> 8)})};
            case kCodeChecksumKind:
                node.noteOperation("read 10");
                return {addressed({0x04, options.checksumKind})};
            // Announcements in a row collect in one download; only one that follows a piece closes
            // the old download, which also updates the held checksum.
            case kCodeAnnounce:
                // A new announcement starts a new download.
                if (open && !open->pieces.empty()) closeDownload();
                current().announced.push_back(r->record);
                node.noteOperation("announce " + hex4(r->record));
                return {addressed(written)};
            case kCodePrepare:
                node.noteOperation("prepare");
                return {addressed(written)};
            case kCodePiece:
                // Pieces are stored in order of arrival and get no answer; the tool hears back
                // when it asks for the checksum.
                current().pieces.push_back({r->record, r->offset(), r->data});
                node.noteOperation("piece " + hex4(r->record) + " " +
                                   std::to_string(r->data.size()) + " " +
                                   std::to_string(r->offset()));
                return {};
            case kCodeChecksum: {
                const uint16_t sum = closeDownload();
                node.noteOperation("checksum " + hex4(sum));
                return {{kGasControllerAddress, kBroadcast, kWriteAnswer, kWriteAnswerLength, 0,
                         uint8_t(sum >> 8), uint8_t(sum)}};
            }
            case kCodeReset:
                ++resets;
                // Discards the unfinished download, while closed downloads and the held checksum
                // survive.
                open.reset();
                node.noteOperation("reset");
                return {{kGasControllerAddress, kBroadcast, 0x03, 0x00}};
            default:
                return {};
        }
    }
};

// Joins pieces in arrival order when one starts where the last block ends: 16 bytes at 0x0100 are
// extended by a piece at 0x0110. A gap, an overlap or a step back starts a new block, and nothing
// is sorted.
std::vector<GasBlock> GasDownload::blocks() const {
    std::vector<GasBlock> joined;
    for (const GasPiece& piece : pieces) {
        if (!joined.empty() &&
            uint32_t(joined.back().start) + joined.back().bytes.size() == piece.address)
            joined.back().bytes.insert(joined.back().bytes.end(), piece.bytes.begin(),
                                       piece.bytes.end());
        else
            joined.push_back({piece.address, piece.bytes});
    }
    return joined;
}

// Installs the handler that serves the node's messages, so the options must be in place before the
// node receives any.
GasController::GasController(EcmNode& node, GasControllerOptions options)
    : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
    state_->held = state_->options.heldChecksum;
    // The node's handler keeps the state as long as the node lives.
    node.setMessageHandler(
        [s = state_](EcmNode& n, const Bytes& message) { return s->answer(n, message); });
}

// Holds only closed downloads; one still receiving pieces is not listed.
const std::vector<GasDownload>& GasController::downloads() const {
    return state_->closed;
}

// The sum of the last closed download that had pieces, or the configured value before there is
// one.
uint16_t GasController::checksum() const {
    return state_->held;
}

uint32_t GasController::resets() const {
    return state_->resets;
}

}  // namespace ecmsim
