/*
 * Simulates one engine module on a bus: frames go in through receive and answers are polled with
 * nextDue and takeDue. On J1708 a message handler, if set, or else the old MFP responder answers.
 * On other links, transport frames go to the secured protocol, which calls back into
 * serveInstruction, and other frames pass the access screen before an MFP responder sees them.
 * Direct answers wait in the outbox, while secured replies stay in the protocol until due. The
 * model's memory is shared by both paths and also decides whether the boot loader is running.
 */
#include "ecmsim/ecm_node.h"

#include <string>

#include "device/vorn_request.h"

namespace ecmsim {
namespace {

constexpr uint8_t kFinalReply = 1;
constexpr uint8_t kFinalNegativeReply = 3;
constexpr uint8_t kBootLoaderNibble = 0xB;

std::string nodeTrafficHex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t byte : bytes) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
    }
    return out;
}

// Reads a big-endian number and takes bytes past the end as zero, so a 2-byte field with only 0x12
// present gives 0x1200.
uint32_t instructionField(const Bytes& bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value = value << 8 | (at + i < bytes.size() ? bytes[at + i] : 0);
    return value;
}

}  // namespace

// Only a J1708 node gets the low-byte-first order and the secure write copies; other links keep
// the model as constructed.
EcmNode::EcmNode(const NodeOptions& options)
    : options_(options), model_(options.link), oldMfp_(options.oldMfp) {
    if (options.link != moduledouble::Link::J1708) return;
    model_.setByteOrderMsbFirst(false);
    addSecureWriteCopies(model_);
}

// The handler holds this node's address, so the node must not move while the protocol exists. A
// second call replaces the protocol and whatever it still had queued.
void EcmNode::hostSecuredModule(const brastle::CipherSetting& setting) {
    secured_ = std::make_unique<vornmodule::ModuleProtocol>(setting);
    secured_->setInstructionHandler([this](const vornmodule::Instruction& instruction) {
        return serveInstruction(instruction);
    });
}

// The upper half of the byte at the run location decides: 0xB2 means boot loader, 0x42 does not. A
// model without that entry counts as not in the boot loader.
bool EcmNode::runsBootLoader() const {
    const auto entry = model_.nameAddress(moduledouble::kRunLocationEntry);
    return entry && (model_.memory(*entry, 1)[0] >> 4) == kBootLoaderNibble;
}

// The instruction's fields as the model takes them (see the session's instruction layer for
// their layout): [opcode][id] then, by opcode, the parameter list, the address and length, or
// the operation number and its inputs.
std::vector<Bytes> EcmNode::serveInstruction(const vornmodule::Instruction& instruction) {
    const Bytes& a = instruction.arguments;
    tagQzVornInstructionEnum kind{};
    uint32_t number = 0;
    uint16_t length = 0;
    Bytes data;
    switch (instruction.opcode) {
        case vornmodule::kGetParametersByID:
            kind = VORN_GET_PARAMETERS_BY_ID;
            data = a;
            break;
        case vornmodule::kSetParametersByID:
            kind = VORN_SET_PARAMETERS_BY_ID;
            data = a;
            break;
        case vornmodule::kExecuteOperation:
            kind = VORN_EXECUTE_OPERATION;
            number = instructionField(a, 0, 2);
            // Inputs follow the 2-byte number: arguments 00 05 01 give operation 5 with the single
            // input 01.
            if (a.size() > 2) data.assign(a.begin() + 2, a.end());
            break;
        case vornmodule::kGetDataByAddress:
            kind = VORN_GET_DATA_BY_ADDRESS;
            number = instructionField(a, 0, 4);
            length = uint16_t(instructionField(a, 4, 2));
            break;
        case vornmodule::kSetDataByAddress:
            kind = VORN_SET_DATA_BY_ADDRESS;
            number = instructionField(a, 0, 4);
            length = uint16_t(instructionField(a, 4, 2));
            // The data starts after 4 address bytes and 2 length bytes; shorter arguments leave it
            // empty.
            if (a.size() > 6) data.assign(a.begin() + 6, a.end());
            break;
        case vornmodule::kGetAddressByParameterID:
            kind = VORN_GET_ADDRESS_BY_PARAMETER_ID;
            number = instructionField(a, 0, 4);
            break;
        default:
            // An unknown opcode is refused before the traffic log is written, so it leaves no
            // entry there.
            return {{kFinalNegativeReply, instruction.id, uint8_t(kRefusedCode >> 8),
                     uint8_t(kRefusedCode)}};
    }
    // Logged before the model runs, so an instruction the model then refuses still appears.
    log_.traffic.push_back(kind == VORN_EXECUTE_OPERATION
                               ? "operation " + std::to_string(number) +
                                     (data.empty() ? "" : " " + nodeTrafficHex(data))
                               : "secured " + std::to_string(instruction.opcode));
    std::optional<Bytes> answer;
    if (FAILED(model_.vornInstruction(kind, number, length, data, answer)))
        return {{kFinalNegativeReply, instruction.id, uint8_t(kRefusedCode >> 8),
                 uint8_t(kRefusedCode)}};
    Bytes reply{kFinalReply, instruction.id};
    if (answer) reply.insert(reply.end(), answer->begin(), answer->end());
    return {std::move(reply)};
}

// Going off the bus discards queued direct answers. The secured protocol keeps its messages, which
// are withheld until the node is back.
void EcmNode::setOffBus(bool off) {
    offBus_ = off;
    if (off) outbox_.clear();
}

void EcmNode::receive(const Bytes& frame, uint64_t nowMs) {
    if (offBus_) return;
    serve(frame, nowMs);
    // Runs after each frame taken from the bus, answered or not, when its direct answers are
    // already in the outbox.
    if (frameHook_) frameHook_(*this);
}

void EcmNode::serve(const Bytes& frame, uint64_t nowMs) {
    if (options_.link == moduledouble::Link::J1708) {
        // A message handler replaces the old MFP responder completely, even for frames to which it
        // returns nothing.
        if (messageHandler_) {
            for (Bytes& answer : messageHandler_(*this, frame))
                outbox_.push_back(std::move(answer));
            return;
        }
        if (auto answer = oldMfp_.answer(model_, frame)) {
            noteMfp(frame[0], false);
            outbox_.push_back(std::move(*answer));
        }
        return;
    }
    // Read once before the frame is served, so a frame that changes the run location is still
    // answered and logged under the mode it arrived in.
    const bool bootLoader = runsBootLoader();
    if (vornmodule::ModuleProtocol::isTransportFrame(frame)) {
        // Transport frames are only counted when no secured module is hosted or the boot loader
        // runs.
        if (!secured_ || bootLoader) {
            ++log_.transportFramesIgnored;
            return;
        }
        secured_->receiveFrame(frame, nowMs);
    } else if (auto own = access_.screen(frame, bootLoader)) {
        noteMfp(frame[0], bootLoader);
        outbox_.push_back(std::move(*own));
    } else if (auto answer = bootLoader ? answerBootLoaderMfp(model_, bootLoaderValues_, frame)
                                        : answerMfp(model_, frame)) {
        noteMfp(frame[0], bootLoader);
        outbox_.push_back(std::move(*answer));
    }
    // Comes last, so the answer to the frame that asked for the restart is queued before secured
    // messages are dropped.
    if (restartPending_) restartNow(nowMs);
}

void EcmNode::noteMfp(uint8_t code, bool bootLoader) {
    log_.mfpCodes.push_back(code);
    log_.traffic.push_back((bootLoader ? "boot mfp " : "mfp ") + nodeTrafficHex({code}));
}

void EcmNode::restartNow(uint64_t nowMs) {
    restartPending_ = false;
    ++log_.restarts;
    if (!secured_) return;
    // Replies already due move to the outbox and still go out; dropAll then discards the later
    // ones, so the order of the two matters.
    while (auto message = secured_->takeDue(nowMs))
        outbox_.push_back(vornmodule::ModuleProtocol::frameOf(*message));
    secured_->dropAll();
}

// Gives one frame per call, with the outbox ahead of secured messages, so callers repeat it until
// it returns nothing.
std::optional<Bytes> EcmNode::takeDue(uint64_t nowMs) {
    if (offBus_) return std::nullopt;
    if (!outbox_.empty()) {
        Bytes frame = std::move(outbox_.front());
        outbox_.pop_front();
        return frame;
    }
    if (!secured_) return std::nullopt;
    if (auto message = secured_->takeDue(nowMs))
        return vornmodule::ModuleProtocol::frameOf(*message);
    return std::nullopt;
}

std::optional<uint64_t> EcmNode::nextDue() const {
    if (offBus_) return std::nullopt;
    // Outbox frames carry no time of their own; 0 makes them due at once.
    if (!outbox_.empty()) return 0;
    if (!secured_) return std::nullopt;
    return secured_->nextDue();
}

}  // namespace ecmsim
