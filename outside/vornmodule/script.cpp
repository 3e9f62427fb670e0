/*
 * Builds the bytes of scripted answers. An Expectation names an opcode and optionally its exact
 * arguments, and collects replies through chained calls; messagesFor later turns them into
 * messages for one request id, each paired with a delay. Apart from raw messages and split
 * segments, the first byte gives the kind of reply and the second the request id. The context
 * helpers encode a counted list of parameters.
 */
#include "vornmodule/script.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vornmodule {
namespace {

void putWord(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

Bytes header(uint8_t kind, uint8_t id) {
    return Bytes{kind, id};
}

void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

}  // namespace

Bytes contextBlock(const std::vector<ContextParameter>& parameters) {
    if (parameters.size() > 255) throw std::invalid_argument("more than 255 context parameters");
    Bytes block{static_cast<uint8_t>(parameters.size())};
    // Each entry is a 4-byte id, high byte first, one length byte and the data. The count and the
    // length have a single byte each, hence the two limits of 255.
    for (const ContextParameter& p : parameters) {
        if (p.data.size() > 255) throw std::invalid_argument("context parameter over 255 bytes");
        for (int shift = 24; shift >= 0; shift -= 8) block.push_back(uint8_t(p.id >> shift));
        block.push_back(static_cast<uint8_t>(p.data.size()));
        append(block, p.data);
    }
    return block;
}

Bytes defaultContext(uint16_t largest) {
    // For 1000 the value is 0x03 0xE8, and the block has 1 + 4 + 1 + 2 = 8 bytes.
    return contextBlock({{kMaximumSizeKey, {uint8_t(largest >> 8), uint8_t(largest)}}});
}

Expectation& Expectation::add(Reply reply) {
    // The pending delay goes to this reply alone: after(100).after(50) gives the next reply 150
    // and the one behind it 0.
    reply.delayMs = pendingDelayMs_;
    pendingDelayMs_ = 0;
    replies_.push_back(std::move(reply));
    return *this;
}

Expectation& Expectation::interim(Bytes payload) {
    return add({Reply::Kind::Interim, 0, std::move(payload)});
}

Expectation& Expectation::interimNegative(uint16_t code) {
    return add({Reply::Kind::InterimNegative, code, {}});
}

Expectation& Expectation::finalPositive(Bytes payload) {
    return add({Reply::Kind::Final, 0, std::move(payload)});
}

Expectation& Expectation::finalNegative(uint16_t code, Bytes payload) {
    return add({Reply::Kind::FinalNegative, code, std::move(payload)});
}

Expectation& Expectation::split(Bytes payload, uint32_t segments) {
    // At least one segment, since messagesFor divides by the count.
    return add({Reply::Kind::Split, 0, std::move(payload), std::max<uint32_t>(segments, 1)});
}

Expectation& Expectation::raw(Bytes message) {
    return add({Reply::Kind::Raw, 0, std::move(message)});
}

Expectation& Expectation::after(uint32_t ms) {
    pendingDelayMs_ += ms;
    return *this;
}

Expectation& Expectation::repeatedly() {
    repeats_ = true;
    return *this;
}

bool Expectation::matches(uint8_t opcode, const uint8_t* arguments, size_t length) const {
    if (opcode != opcode_) return false;
    // An expectation without arguments accepts whatever comes with its opcode.
    if (!arguments_) return true;
    return arguments_->size() == length &&
           (length == 0 || std::memcmp(arguments_->data(), arguments, length) == 0);
}

std::vector<std::pair<uint32_t, Bytes>> Expectation::messagesFor(uint8_t id) const {
    std::vector<std::pair<uint32_t, Bytes>> out;
    for (const Reply& r : replies_) {
        Bytes m;
        switch (r.kind) {
            case Reply::Kind::Interim:
                m = header(0, id);
                append(m, r.payload);
                break;
            case Reply::Kind::Final:
                m = header(1, id);
                append(m, r.payload);
                break;
            case Reply::Kind::InterimNegative:
                m = header(2, id);
                putWord(m, r.code);
                break;
            case Reply::Kind::FinalNegative:
                m = header(3, id);
                putWord(m, r.code);
                append(m, r.payload);
                break;
            case Reply::Kind::Raw:
                m = r.payload;
                break;
            case Reply::Kind::Split: {
                const size_t n = r.segments, size = r.payload.size();
                size_t offset = 0;
                for (size_t k = 0; k < n; ++k) {
                    // The first size % n segments take one extra byte: 10 bytes in 3 segments
                    // become 4, 3 and 3. With fewer bytes than segments, the last ones are empty.
                    const size_t part = size / n + (k < size % n ? 1 : 0);
                    const Bytes piece(r.payload.begin() + long(offset),
                                      r.payload.begin() + long(offset + part));
                    offset += part;
                    // Only the last segment starts with the opcode; those before it start with 32,
                    // a counter from 0 and the request id.
                    Bytes segment = k + 1 < n ? Bytes{32, uint8_t(k), id} : header(opcode_, id);
                    append(segment, piece);
                    // The delay holds back the first segment; the others follow it at once.
                    out.emplace_back(k == 0 ? r.delayMs : 0, std::move(segment));
                }
                continue;
            }
        }
        out.emplace_back(r.delayMs, std::move(m));
    }
    return out;
}

}  // namespace vornmodule
