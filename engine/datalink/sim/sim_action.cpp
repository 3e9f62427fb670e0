#include "sim/sim_action.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "base/clock.h"
#include "datalink/wnx.h"
#include "sim/sim_adapter.h"
#include "sim/sim_device.h"
#include "sim/sim_ecm.h"

namespace datalink {
namespace {

constexpr uint16_t kDataLengthIndex = 0xFFFF;

// A simple argument: "@" hex, "_", "&" hex or hex.
std::optional<SimSTDIO::Argument> parseSimple(std::string_view text, size_t& pos) {
    using A = SimSTDIO::Argument;
    if (pos >= text.size()) return std::nullopt;
    size_t at = pos;
    const char c = text[at];
    if (c == '_') {
        pos = at + 1;
        return A{A::FrameByte, A::Literal, kDataLengthIndex};
    }
    if (c == '@' || c == '&') {
        ++at;
        std::optional<uint16_t> value = simReadHex(text, at);
        if (!value) return std::nullopt;
        pos = at;
        return A{c == '@' ? A::FrameByte : A::Variable, A::Literal, *value};
    }
    std::optional<uint16_t> value = simReadHex(text, at);
    if (!value) return std::nullopt;
    pos = at;
    return A{A::Literal, A::Literal, *value};
}

}  // namespace

// ---- SimAction ----

SimAction::~SimAction() {
    for (SimBuffer* buffer : buffers_) input_->release(buffer);
}

SimEcm* SimAction::engine() const {
    return input_->device()->engine();
}

void SimAction::schedule(SimBuffer* buffer) {
    const uint32_t now = base::tickCount();
    buffers_.push_back(buffer);
    input_->addRef(buffer);
    due_ = now + timeOffset_;
    engine()->insertAction(this);
}

void SimAction::releaseBuffer() {
    if (buffers_.empty()) return;
    input_->release(buffers_.front());
    buffers_.pop_front();
}

void SimAction::takeOldestBuffer() {
    currentBuffer_ = buffers_.empty() ? nullptr : buffers_.front();
}

// ---- SimSTDIO ----

SimSTDIO::SimSTDIO(std::string_view text, uint16_t timeOffset, int32_t timerMode,
                   SimInput* input, bool parse)
    : SimAction(timeOffset, timerMode, input) {
    text = text.substr(0, std::min(text.find_first_of("\r\n"), text.size()));
    text_ = text;
    if (!parse) return;
    size_t pos = 0;
    while (std::optional<Argument> argument = parseArgument(text, pos))
        arguments_.push_back(*argument);
}

std::optional<SimSTDIO::Argument> SimSTDIO::parseArgument(std::string_view text, size_t& pos) {
    simSkipSpace(text, pos);
    if (std::optional<Argument> simple = parseSimple(text, pos)) return simple;
    if (pos >= text.size() || (text[pos] != '&' && text[pos] != '@')) return std::nullopt;
    const char lead = text[pos];
    size_t at = pos + 1;
    std::optional<Argument> inner = parseSimple(text, at);
    if (!inner) return std::nullopt;
    pos = at;
    inner->indirection = lead == '&' ? Argument::Variable : Argument::FrameByte;
    return inner;
}

std::optional<uint16_t> SimSTDIO::valueOf(Argument::Kind kind, uint16_t value) {
    switch (kind) {
    case Argument::Literal:
        return value;
    case Argument::FrameByte:
        if (!currentBuffer_) return std::nullopt;
        if (value == kDataLengthIndex) return currentBuffer_->length;
        if (std::optional<uint8_t> byte = input_->locate(currentBuffer_, value)) return *byte;
        return std::nullopt;
    case Argument::Variable:
        if (std::optional<uint16_t> v = input_->device()->variable(value)) return v;
        std::printf("Parser: Script Error: Variable %hx has not been assigned a value.\n", value);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<uint16_t> SimSTDIO::next(uint16_t* valueOnFailure) {
    auto fail = [&](uint16_t value) -> std::optional<uint16_t> {
        if (valueOnFailure) *valueOnFailure = value;
        return std::nullopt;
    };
    if (cursor_ >= arguments_.size()) return fail(0xFFFF);
    const Argument& a = arguments_[cursor_++];
    std::optional<uint16_t> first = valueOf(a.kind, a.value);
    if (!first) return fail(0);
    if (a.indirection == Argument::Literal) return first;
    std::optional<uint16_t> second = valueOf(a.indirection, *first);
    if (!second) return fail(*first);
    return second;
}

// ---- SimAddress ----

SimAddress::SimAddress(std::string_view text, std::string_view statement, uint16_t timeOffset,
                       int32_t timerMode, SimInput* input, SimLink* link)
    : SimSTDIO(text, timeOffset, timerMode, input, true), link_(link) {
    if (argumentCount() == 0)
        std::printf("Warning -- too few arguments in address record:\n\t%.*s",
                    int(statement.size()), statement.data());
}

void SimAddress::execute() {
    takeOldestBuffer();
    rewind();
    if (std::optional<uint16_t> address = next())
        link_->setAddress(uint8_t(*address));
    else
        std::printf("Parser: Not executing invalid address statement.\n");
}

// ---- SimPrint ----

SimPrint::SimPrint(std::string_view text, uint16_t timeOffset, int32_t timerMode, SimInput* input)
    : SimSTDIO(text, timeOffset, timerMode, input, false) {
    std::string_view rest = text_;
    for (;;) {
        const size_t at = rest.find_first_of("@&");
        if (at == std::string_view::npos) {
            pieces_.emplace_back(rest);
            break;
        }
        pieces_.emplace_back(rest.substr(0, at));
        size_t pos = at;
        std::optional<Argument> argument = parseArgument(rest, pos);
        if (argument) {
            arguments_.push_back(*argument);
        } else {
            arguments_.push_back({Argument::Literal, Argument::Literal, 0});
            pos = at + 1;
        }
        rest = rest.substr(pos);
    }
}

void SimPrint::execute() {
    takeOldestBuffer();
    rewind();
    if (pieces_.empty()) return;
    std::printf("ECM: ");
    for (const std::string& piece : pieces_) {
        if (std::optional<uint16_t> value = next())
            std::printf("%s%02X", piece.c_str(), *value);
        else
            std::printf("%s", piece.c_str());
    }
    std::printf("\n");
}

// ---- SimAssert ----

SimAssert::SimAssert(std::string_view text, int32_t mode, uint16_t timeOffset, int32_t timerMode,
                     SimInput* input)
    : SimSTDIO(text, timeOffset, timerMode, input, true), mode_(mode) {
    if (argumentCount() < 3)
        std::printf("Parser: Script Error: Error reading 3 assert parameters: %s\n",
                    text_.c_str());
}

void SimAssert::execute() {
    takeOldestBuffer();
    rewind();
    uint16_t values[3];
    static const char* const kOrdinals[3] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        std::optional<uint16_t> v = next();
        if (!v) {
            std::printf("ECM: ERROR: Assert statement missing arg %s\n", kOrdinals[i]);
            return;
        }
        values[i] = *v;
    }
    const uint16_t value = values[0], low = values[1], high = values[2];
    if (mode_ == 1 && low <= value && value <= high)
        std::printf("ECM: Assertion failure: Value = %x\n\tValue lies between %x and %x, "
                    "inclusive.\n",
                    value, low, high);
    else if (mode_ == 0 && (value < low || value > high))
        std::printf("ECM: Assertion failure: Value = %x\n\tValue lies outside of %x and %x, "
                    "exclusive.\n",
                    value, low, high);
}

// ---- SimRead ----

SimRead::SimRead(std::string_view text, std::string_view statement, bool explicitAddress,
                 uint16_t timeOffset, int32_t timerMode, SimInput* input)
    : SimSTDIO(text, timeOffset, timerMode, input, true), explicitAddress_(explicitAddress) {
    if (argumentCount() == 0 || (explicitAddress && argumentCount() < 3))
        std::printf("Warning -- too few arguments in output record:\n\t%.*s",
                    int(statement.size()), statement.data());
}

void SimJ1939Read::execute() {
    takeOldestBuffer();
    rewind();
    uint8_t frame[7] = {};
    std::optional<uint16_t> pf = next();
    std::optional<uint16_t> sa, ps;
    if (explicitAddress_) {
        if (pf) sa = next();
        if (sa) ps = next();
    } else if (pf) {
        const auto* device = static_cast<const SimJ1939Device*>(input_->device());
        sa = device->ownAddress();
        ps = device->peerAddress();
    }
    if (!pf || !sa || !ps) {
        std::printf("Parser Error: Could not output record.\n");
        return;
    }
    frame[0] = uint8_t(*sa);
    frame[1] = uint8_t(*ps);
    frame[2] = uint8_t(*pf);
    std::vector<uint8_t> data;
    while (std::optional<uint16_t> byte = next()) data.push_back(uint8_t(*byte));
    if (data.size() < 8) data.resize(8, 0xFF);
    engine()->send(frame, data.data(), uint16_t(data.size()), WNX_J1939_11);
}

void SimJ1708Read::execute() {
    takeOldestBuffer();
    rewind();
    std::optional<uint16_t> mid = next();
    if (!mid) {
        std::printf("Parser Error: Could not output record.\n");
        return;
    }
    uint8_t frame[7] = {0, uint8_t(*mid)};
    std::vector<uint8_t> data;
    while (std::optional<uint16_t> byte = next()) data.push_back(uint8_t(*byte));
    engine()->send(frame, data.data(), uint16_t(data.size()), WNX_J1708);
}

void SimUSBRead::execute() {
    takeOldestBuffer();
    rewind();
    uint8_t frame[7] = {0, 1, 0, 0, 0, 0, 0};
    std::vector<uint8_t> data;
    while (std::optional<uint16_t> byte = next()) data.push_back(uint8_t(*byte));
    if (data.empty()) {
        std::printf("Parser Error: Could not output record.\n");
        return;
    }
    engine()->send(frame, data.data(), uint16_t(data.size()), WNX_USB_11);
}

// ---- SimSequence ----

SimSequence::SimSequence(std::string_view text, bool all, uint16_t timeOffset, int32_t timerMode,
                         SimInput* input)
    : SimSTDIO(text, timeOffset, timerMode, input, !all), all_(all) {
    if (!all && argumentCount() < 2)
        std::printf("Parser: Script Error: Error reading 2 block parameters: %s\n",
                    text_.c_str());
}

SimSequence::~SimSequence() {
    for (SimAction* child : children_) delete child;
}

void SimSequence::schedule(SimBuffer* buffer) {
    currentBuffer_ = buffer;
    rewind();
    uint32_t start = 0, count = 0xFFFF;
    bool valid = true;
    if (!all_) {
        std::optional<uint16_t> s = next();
        std::optional<uint16_t> c = s ? next() : std::nullopt;
        if (!s || !c) {
            std::printf("Parser: Not executing invalid selectable block\n");
            valid = false;
        } else {
            start = *s;
            count = *c;
        }
    }
    if (valid) {
        for (size_t i = start; i < children_.size() && i < size_t(start) + count; ++i)
            children_[i]->schedule(buffer);
    }
    SimAction::schedule(buffer);
}

// ---- SimVariable ----

SimVariable::SimVariable(std::string_view text, uint16_t timeOffset, int32_t timerMode,
                         SimInput* input)
    : SimSTDIO(text.empty() ? text : text.substr(1), timeOffset, timerMode, input, true),
      operator_(text.empty() ? '\0' : text[0]) {
    if (argumentCount() < 2) {
        std::string_view shown = text.substr(0, std::min(text.find_first_of("\r\n"), text.size()));
        std::printf("Parser: Error: Invalid VAR statement: %.*s\n", int(shown.size()),
                    shown.data());
    }
}

void SimVariable::schedule(SimBuffer* buffer) {
    currentBuffer_ = buffer;
    rewind();
    uint16_t number = 0, operand = 0;
    std::optional<uint16_t> n = next(&number);
    if (n) number = *n;
    std::optional<uint16_t> o = next(&operand);
    if (o) operand = *o;
    SimDevice* device = input_->device();
    const bool bothRead = n && o;
    std::optional<uint16_t> current = device->variable(number);
    std::optional<uint16_t> result;
    auto arithmetic = [&](auto op) {
        if (bothRead && current) result = uint16_t(op(uint32_t(*current), uint32_t(operand)));
    };
    auto rangeCheck = [&](bool between) {
        uint16_t high = 0;
        std::optional<uint16_t> h = next(&high);
        if (!h) {
            std::printf("Parser: Error: Not enough arguments for range checking\n");
            return;
        }
        if (!current) {
            std::printf("Parser: Script Error: Variable %hx has not been assigned a value.\n",
                        number);
            return;
        }
        const uint16_t v = *current;
        if (between && operand <= v && v <= *h)
            std::printf("ECM: Comparison failure: Variable[ %d ] = %x\n\tValue of variable lies "
                        "between %x and %x, inclusive.\n",
                        number, v, operand, *h);
        else if (!between && (v < operand || v > *h))
            std::printf("ECM: Comparison failure: Variable[ %d ] = %x\n\tValue of variable lies "
                        "outside of %x and %x, exclusive.\n",
                        number, v, operand, *h);
    };
    auto divide = [&](bool remainder) {
        if (!(bothRead && current)) return;
        if (operand == 0) {
            std::printf("Script Error: Attempt to divide by zero.\n");
            result = 0;
            return;
        }
        result = uint16_t(remainder ? *current % operand : *current / operand);
    };
    switch (operator_) {
    case ' ':
    case '=': result = operand; break;
    case '+': arithmetic([](uint32_t a, uint32_t b) { return a + b; }); break;
    case '-': arithmetic([](uint32_t a, uint32_t b) { return a - b; }); break;
    case '*': arithmetic([](uint32_t a, uint32_t b) { return a * b; }); break;
    case '/': divide(false); break;
    case '%': divide(true); break;
    case '&': arithmetic([](uint32_t a, uint32_t b) { return a & b; }); break;
    case '|': arithmetic([](uint32_t a, uint32_t b) { return a | b; }); break;
    case '<':
        arithmetic([](uint32_t a, uint32_t b) { return b % 32 >= 16 ? 0 : a << (b % 32); });
        break;
    case '>':
        arithmetic([](uint32_t a, uint32_t b) { return b % 32 >= 16 ? 0 : a >> (b % 32); });
        break;
    case '!': rangeCheck(true); break;
    case '?': rangeCheck(false); break;
    default: std::printf("Parser: Error: Not processing invalid VAR statement.\n"); break;
    }
    if (result) device->setVariable(number, *result);
    SimAction::schedule(buffer);
}

}  // namespace datalink
