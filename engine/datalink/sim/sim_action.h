// Script actions: what a simulated device does when one of its inputs matches a frame. Each
// action gets a copy of the frame (SimBuffer) when its input is triggered and is entered in the
// engine's schedule; at its due time the engine executes it, then releases the oldest buffer.
//
// Arguments are hexadecimal (one to four digits): "@i" the frame byte at pattern index i, "_"
// the frame's data length, "&n" variable n, a plain number a literal; "&" or "@" before a simple
// argument reads the variable or frame byte that argument names.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace datalink {

class SimEcm;
class SimInput;
class SimLink;
struct SimBuffer;

class SimAction {
  public:
    SimAction(uint16_t timeOffset, int32_t timerMode, SimInput* input)
        : timeOffset_(timeOffset), input_(input), timerMode_(timerMode) {}
    virtual ~SimAction();
    SimAction(const SimAction&) = delete;
    SimAction& operator=(const SimAction&) = delete;

    virtual void execute() = 0;
    virtual void schedule(SimBuffer* buffer);
    void releaseBuffer();

    uint16_t timeOffset() const { return timeOffset_; }
    uint32_t due() const { return due_; }
    int32_t timerMode() const { return timerMode_; }

  protected:
    void takeOldestBuffer();
    SimEcm* engine() const;

    uint16_t timeOffset_;
    SimBuffer* currentBuffer_ = nullptr;
    SimInput* input_;
    std::deque<SimBuffer*> buffers_;
    uint32_t due_ = 0;
    int32_t timerMode_;
};

// An action with an argument list.
class SimSTDIO : public SimAction {
  public:
    SimSTDIO(std::string_view text, uint16_t timeOffset, int32_t timerMode, SimInput* input,
             bool parse);

    struct Argument {
        enum Kind : uint8_t { Literal, FrameByte, Variable };
        Kind kind;
        Kind indirection;  // Literal: none
        uint16_t value;
    };
    // Reads one argument at `pos`; none when the text holds none there.
    static std::optional<Argument> parseArgument(std::string_view text, size_t& pos);

  protected:
    void rewind() { cursor_ = 0; }
    // The next argument's value; none (value 0xFFFF) when none is left or it cannot be read.
    std::optional<uint16_t> next(uint16_t* valueOnFailure = nullptr);
    size_t argumentCount() const { return arguments_.size(); }

    std::string text_;
    std::vector<Argument> arguments_;

  private:
    std::optional<uint16_t> valueOf(Argument::Kind kind, uint16_t value);
    size_t cursor_ = 0;
};

class SimAddress final : public SimSTDIO {
  public:
    SimAddress(std::string_view text, std::string_view statement, uint16_t timeOffset,
               int32_t timerMode, SimInput* input, SimLink* link);
    void execute() override;

  private:
    SimLink* link_;
};

class SimPrint final : public SimSTDIO {
  public:
    SimPrint(std::string_view text, uint16_t timeOffset, int32_t timerMode, SimInput* input);
    void execute() override;

  private:
    std::vector<std::string> pieces_;
};

class SimAssert final : public SimSTDIO {
  public:
    SimAssert(std::string_view text, int32_t mode, uint16_t timeOffset, int32_t timerMode,
              SimInput* input);
    void execute() override;

  private:
    int32_t mode_;
};

class SimRead : public SimSTDIO {
  public:
    SimRead(std::string_view text, std::string_view statement, bool explicitAddress,
            uint16_t timeOffset, int32_t timerMode, SimInput* input);

  protected:
    bool explicitAddress_;
};

class SimJ1939Read final : public SimRead {
  public:
    using SimRead::SimRead;
    void execute() override;
};

class SimJ1708Read final : public SimRead {
  public:
    using SimRead::SimRead;
    void execute() override;
};

class SimUSBRead final : public SimRead {
  public:
    using SimRead::SimRead;
    void execute() override;
};

class SimSequence final : public SimSTDIO {
  public:
    SimSequence(std::string_view text, bool all, uint16_t timeOffset, int32_t timerMode,
                SimInput* input);
    ~SimSequence() override;
    void execute() override {}
    void schedule(SimBuffer* buffer) override;
    void addChild(SimAction* child) { children_.push_back(child); }

  private:
    std::vector<SimAction*> children_;
    bool all_;
};

class SimVariable final : public SimSTDIO {
  public:
    // `text` starts with the operator.
    SimVariable(std::string_view text, uint16_t timeOffset, int32_t timerMode, SimInput* input);
    void execute() override {}
    void schedule(SimBuffer* buffer) override;

  private:
    char operator_;
};

}  // namespace datalink
