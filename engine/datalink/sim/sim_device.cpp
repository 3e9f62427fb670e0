/*
 * Recognises the frames a simulated device should react to and keeps copies of them for its script
 * actions. An input turns its pattern text into a list of entries once, then compares frames with
 * it entry by entry. A device tries its inputs in the order they were added, and the first match
 * wins. A match stores a copy of the frame, and trigger() must follow it to hand that copy to the
 * input's actions. The actions share the copy by use count, and the last release frees it.
 */
#include "sim/sim_device.h"

#include <cctype>
#include <cstdio>

#include "datalink/wnx.h"
#include "sim/sim_action.h"

namespace datalink {
namespace {

bool isHex(char c) {
    // The cast is needed because isxdigit is undefined for negative values, which a plain char can
    // hold.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Pattern capacity by link protocol.
uint16_t patternCapacity(int32_t linkProtocol) {
    switch (linkProtocol) {
    case WNX_J1939_11: return 1785;
    case WNX_J1708: return 1023;
    default: return 1026;
    }
}

}  // namespace

// Without a digit at the position it returns none and leaves the position alone, so a caller can
// try another reading there.
std::optional<uint16_t> simReadHex(std::string_view text, size_t& pos) {
    size_t end = pos;
    uint32_t value = 0;
    while (end < text.size() && end - pos < 4 && isHex(text[end])) {
        const char c = char(std::tolower(static_cast<unsigned char>(text[end])));
        // Digits sort below letters, so one comparison tells them apart. "1F4" runs through 1, 31
        // and 500; four digits reach at most 0xFFFF, which fits the result.
        value = value * 16 + uint32_t(c <= '9' ? c - '0' : c - 'a' + 10);
        ++end;
    }
    if (end == pos) return std::nullopt;
    pos = end;
    return uint16_t(value);
}

// ---- Inputs ----

SimInput::SimInput(std::string_view pattern, SimDevice* device, bool persistent, bool global)
    : device_(device), persistent_(persistent), global_(global) {
    const uint16_t capacity = patternCapacity(device->linkProtocol());
    SimBuffer shape;  // the pattern's own layout, for the locator's index check
    shape.length = capacity;
    shape.data.assign(capacity, 0);
    size_t pos = 0;
    // Reading stops at the first text that is no entry, and the entries before it stay in force.
    // Numbers need a separator: "12 34" gives two literals, while "1234" is one number of which
    // the low byte 0x34 is kept.
    while (kinds_.size() < kMaxEntries) {
        simSkipSpace(pattern, pos);
        if (pos >= pattern.size()) break;
        Kind kind;
        uint8_t value = 0;
        if (pattern[pos] == '_') {
            while (pos < pattern.size() && pattern[pos] == '_') ++pos;
            // A run of underscores is one entry, so "__" skips one byte; "_ _" skips two.
            kind = DontCare;
        } else if (pattern[pos] == '&') {
            size_t at = pos + 1;
            std::optional<uint16_t> number = simReadHex(pattern, at);
            if (!number) break;
            pos = at;
            kind = Variable;
            value = uint8_t(*number);
        } else if (std::optional<uint16_t> number = simReadHex(pattern, pos)) {
            kind = Literal;
            value = uint8_t(*number);
        } else {
            break;
        }
        if (!locate(&shape, uint32_t(kinds_.size()))) break;
        kinds_.push_back(kind);
        values_.push_back(value);
    }
    valid_ = !kinds_.empty();
}

SimInput::~SimInput() {
    // The actions go first, while the buffers they may still refer to exist. What is left
    // afterwards was never released, so it is reported and freed.
    for (SimAction* action : actions_) delete action;
    for (SimBuffer* buffer : buffers_) {
        std::printf("ECM: An action did not release an input buffer...\n");
        delete buffer;
    }
}

// Every index is checked against the frame's length before data is read. A global J1939 input on
// an 8-byte frame has indexes 0 to 10, and index 10 is data[7]; another J1939 input ends at index
// 8.
std::optional<uint8_t> SimInput::locateIn(const uint8_t* fa, const uint8_t* data,
                                          uint16_t length, uint32_t n) const {
    switch (device_->linkProtocol()) {
    case WNX_J1939_11:
        if (global_) {
            if (n >= 1788 || n >= uint32_t(length) + 3) return std::nullopt;
            if (n == 0) return fa[2];
            if (n == 1) return fa[0];
            if (n == 2) return fa[1];
            return data[n - 3];
        }
        if (n >= 1786 || n >= uint32_t(length) + 1) return std::nullopt;
        return n == 0 ? fa[2] : data[n - 1];
    case WNX_J1708:
        if (n >= 1024 || n >= uint32_t(length) + 1) return std::nullopt;
        return n == 0 ? fa[1] : data[n - 1];
    default:
        if (n >= length) return std::nullopt;
        return data[n];
    }
}

std::optional<uint8_t> SimInput::locate(const SimBuffer* buffer, uint32_t index) const {
    if (!buffer) return std::nullopt;
    return locateIn(buffer->frameAddress, buffer->data.data(), buffer->length, index);
}

bool SimInput::match(const uint8_t* frameAddress, const uint8_t* data, uint16_t length) {
    // Only the pattern's own entries are compared, so a longer frame matches on its beginning. A
    // don't-care entry still needs a byte to be there.
    for (size_t i = 0; i < kinds_.size(); ++i) {
        std::optional<uint8_t> byte = locateIn(frameAddress, data, length, uint32_t(i));
        if (!byte) return false;
        if (kinds_[i] == Literal && *byte != values_[i]) return false;
        if (kinds_[i] == Variable) {
            std::optional<uint16_t> v = device_->variable(values_[i]);
            // An unset variable matches nothing. A value of 0x1234 matches the byte 0x34.
            if (!v || uint8_t(*v) != *byte) return false;
        }
    }
    // The frame is copied because actions may run after the caller's data is gone. The use count
    // starts at 0, and the copy stays in the list until it is released.
    auto* buffer = new SimBuffer;
    buffer->length = length;
    std::copy(frameAddress, frameAddress + 7, buffer->frameAddress);
    buffer->data.assign(data, data + length);
    buffers_.push_back(buffer);
    return true;
}

void SimInput::trigger() {
    if (buffers_.empty()) return;
    // match() appends, so the last buffer is the frame just matched.
    SimBuffer* newest = buffers_.back();
    if (actions_.empty()) {
        // With no action to release it, the buffer is taken and released here, which frees it.
        addRef(newest);
        release(newest);
        return;
    }
    for (SimAction* action : actions_) action->schedule(newest);
}

void SimInput::addRef(SimBuffer* buffer) {
    ++buffer->uses;
}

void SimInput::release(SimBuffer* buffer) {
    // The last user frees the buffer, so a caller must not touch it after its release. With two
    // users the first call lowers the count to 1 and the second deletes.
    if (buffer->uses < 2) {
        buffers_.remove(buffer);
        delete buffer;
        return;
    }
    --buffer->uses;
}

void SimInput::addAction(SimAction* action) {
    actions_.push_back(action);
}

// ---- Devices ----

SimDevice::~SimDevice() {
    // An input is in one list at a time, so none is deleted twice.
    for (SimInput* input : activeInputs_) delete input;
    for (SimInput* input : usedInputs_) delete input;
}

void SimDevice::addInput(SimInput* input) {
    activeInputs_.push_back(input);
}

SimInput* SimDevice::matchIn(std::list<SimInput*>& inputs, const uint8_t* frameAddress,
                             const uint8_t* data, uint16_t length) {
    for (auto it = inputs.begin(); it != inputs.end(); ++it) {
        SimInput* input = *it;
        if (!input->match(frameAddress, data, length)) continue;
        if (!input->persistent()) {
            // A one-shot input leaves the list before it is returned, so of two with the same
            // pattern the first answers the first frame and the second the next. It is kept, not
            // deleted, because its actions may still be due. The erased iterator is not used
            // again, as the loop ends here.
            inputs.erase(it);
            usedInputs_.push_front(input);
        }
        return input;
    }
    return nullptr;
}

std::optional<uint16_t> SimDevice::variable(uint16_t number) const {
    auto it = variables_.find(number);
    // None tells an unset variable from one that holds 0.
    if (it == variables_.end()) return std::nullopt;
    return it->second;
}

SimJ1939Device::SimJ1939Device(std::string_view arguments, SimEcm* engine)
    : SimDevice(WNX_J1939_11, engine) {
    size_t pos = 0;
    simSkipSpace(arguments, pos);
    std::optional<uint16_t> own = simReadHex(arguments, pos);
    simSkipSpace(arguments, pos);
    // The peer is read only after an own address was found. "F9 0B" gives 0xF9 and 0x0B, and "F9"
    // alone leaves the peer 0.
    std::optional<uint16_t> peer = own ? simReadHex(arguments, pos) : std::nullopt;
    ownAddress_ = uint8_t(own.value_or(0));
    peerAddress_ = uint8_t(peer.value_or(0));
}

SimJ1939Device::~SimJ1939Device() {
    // Covers the global inputs not yet used up. One-shot ones that matched are in the base class's
    // used list and are freed there.
    for (SimInput* input : globalInputs_) delete input;
}

void SimJ1939Device::addInput(SimInput* input) {
    // Global inputs get their own list, which matchGlobal() searches and matchActive() does not.
    if (input->global())
        globalInputs_.push_back(input);
    else
        SimDevice::addInput(input);
}

SimJ1708Device::SimJ1708Device(SimEcm* engine) : SimDevice(WNX_J1708, engine) {}
SimUSBDevice::SimUSBDevice(SimEcm* engine) : SimDevice(WNX_USB_11, engine) {}

}  // namespace datalink
