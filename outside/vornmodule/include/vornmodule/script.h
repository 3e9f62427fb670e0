// What a test tells the simulated secured module (vorn_module.h) to do: how it answers
// transport opens and the session handshake, and which replies an instruction gets.
//
// Instructions are matched in the order their expectations were given: the first expectation
// whose opcode (and, when given, whose argument bytes after the request id) match takes the
// instruction and is used up, unless it repeats. Its replies go out in order; `after` delays
// the next reply on base::clock() (a test's manual clock moves it). An expectation without
// replies ignores the instruction. An instruction that no expectation takes is answered with
// a final negative reply of code kUnscriptedCode.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vornmodule {

using Bytes = std::vector<uint8_t>;

// The remote-context key that carries the module's largest instruction (two bytes, most
// significant first).
inline constexpr uint32_t kMaximumSizeKey = 0x0100215F;
inline constexpr uint16_t kLargestInstruction = 1768;
inline constexpr uint16_t kUnscriptedCode = 0xFFFF;

// Instruction opcodes (byte 0 of an instruction).
enum Opcode : uint8_t {
    kGetParametersByID = 16,
    kSetParametersByID = 17,
    kExecuteOperation = 18,
    kGetDataByAddress = 19,
    kSetDataByAddress = 20,
    kGetAddressByParameterID = 21,
};

struct ContextParameter {
    uint32_t id = 0;
    Bytes data;  // at most 255 bytes
};

// A session-context block: the count, then each parameter's id (most significant byte first),
// length byte and bytes. Throws std::invalid_argument for more than 255 parameters or a
// parameter of more than 255 bytes.
Bytes contextBlock(const std::vector<ContextParameter>& parameters);
// A context of one parameter: the maximum-size key with `largest`.
Bytes defaultContext(uint16_t largest = kLargestInstruction);

enum class Answer { Reply, Refuse, Ignore };

// The module's side of opening a session. Levels left empty follow the tool's request.
struct Handshake {
    Answer open = Answer::Reply;  // Refuse answers the open with refusalStatus
    uint8_t refusalStatus = 2;
    uint8_t credit = 255;  // initial credit in 16-byte blocks
    uint8_t window = 5;    // unacknowledged messages the tool may have out
    bool answerSeed = true;
    uint8_t seedReplyLength = 8;  // shorter replies are cut (bytes 0..length-1)
    std::optional<uint8_t> contextLevel;
    std::optional<uint8_t> dataLevel;
    std::array<uint8_t, 4> seed{0x5E, 0xED, 0x01, 0x02};
    Answer context = Answer::Reply;  // Refuse answers the tool context with a refusal
    Bytes remoteContext = defaultContext();
};

// One reply to an instruction (see Expectation).
struct Reply {
    enum class Kind { Interim, Final, InterimNegative, FinalNegative, Split, Raw };
    Kind kind = Kind::Final;
    uint16_t code = 0;
    Bytes payload;
    uint32_t segments = 1;
    uint32_t delayMs = 0;  // after the previous reply (or the instruction's arrival)
};

class Expectation {
  public:
    explicit Expectation(uint8_t opcode, std::optional<Bytes> arguments = std::nullopt)
        : opcode_(opcode), arguments_(std::move(arguments)) {}

    // [0][id][payload]
    Expectation& interim(Bytes payload = {});
    // [2][id][code]
    Expectation& interimNegative(uint16_t code);
    // [1][id][payload]
    Expectation& finalPositive(Bytes payload = {});
    // [3][id][code][payload]
    Expectation& finalNegative(uint16_t code, Bytes payload = {});
    // The payload cut into `segments` parts (the first ones one byte longer when it does not
    // divide): [32][k][id][part] for all but the last, then [opcode][id][last part].
    Expectation& split(Bytes payload, uint32_t segments);
    // Bytes sent as they stand (encrypted at the data level like every reply).
    Expectation& raw(Bytes message);
    // The next reply goes out `ms` after the one before it.
    Expectation& after(uint32_t ms);
    // Takes every matching instruction, not only the first.
    Expectation& repeatedly();

    bool matches(uint8_t opcode, const uint8_t* arguments, size_t length) const;
    // The messages of the replies for request `id`, with their delays.
    std::vector<std::pair<uint32_t, Bytes>> messagesFor(uint8_t id) const;
    bool repeats() const { return repeats_; }
    uint8_t opcode() const { return opcode_; }

  private:
    Expectation& add(Reply reply);

    uint8_t opcode_;
    std::optional<Bytes> arguments_;
    std::vector<Reply> replies_;
    uint32_t pendingDelayMs_ = 0;
    bool repeats_ = false;
};

}  // namespace vornmodule
