// Simulated devices and their input patterns: J1939 nodes with an address and a peer, J1708
// nodes and USB devices, each with script variables and inputs that recognise the frames a link
// stack sends. A matching input keeps a copy of the frame (a SimBuffer) for its actions.
//
// Pattern entries: a literal byte, a variable (its low 8 bits) or don't-care. A pattern index
// maps onto a frame through the byte locator of the input's link protocol:
//   J1939 global input: 0 PDU format, 1 source address, 2 PDU specific, n data[n-3];
//   J1939 other input:  0 PDU format, n data[n-1];   J1708: 0 MID, n data[n-1];   USB: data[n].
#pragma once

#include <cctype>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace datalink {

class SimEcm;
class SimAction;
class SimDevice;

// A received frame kept for the actions that read it.
struct SimBuffer {
    uint16_t length = 0;
    // Actions holding the buffer. Counted in full, so that a buffer held by very many actions
    // is never freed while one of them still reads it.
    uint32_t uses = 0;
    uint8_t frameAddress[7] = {};
    std::vector<uint8_t> data;
};

class SimInput {
  public:
    // Reads the pattern text; valid() tells whether at least one entry was read.
    SimInput(std::string_view pattern, SimDevice* device, bool persistent, bool global);
    ~SimInput();
    SimInput(const SimInput&) = delete;
    SimInput& operator=(const SimInput&) = delete;

    bool valid() const { return valid_; }
    bool persistent() const { return persistent_; }
    bool global() const { return global_; }
    SimDevice* device() const { return device_; }

    // Keeps a copy of a matching frame as the newest buffer.
    bool match(const uint8_t* frameAddress, const uint8_t* data, uint16_t length);
    // Hands the newest buffer to every action, in declaration order.
    void trigger();
    void addRef(SimBuffer* buffer);
    void release(SimBuffer* buffer);
    // The byte at a pattern index of a frame kept in `buffer`; none outside it.
    std::optional<uint8_t> locate(const SimBuffer* buffer, uint32_t index) const;

    void addAction(SimAction* action);  // owned from now on

    // Most entries a pattern holds.
    static constexpr size_t kMaxEntries = 255;

  private:
    enum Kind : uint8_t { DontCare, Literal, Variable };
    std::optional<uint8_t> locateIn(const uint8_t* frameAddress, const uint8_t* data,
                                    uint16_t length, uint32_t index) const;

    SimDevice* device_;
    std::vector<Kind> kinds_;
    std::vector<uint8_t> values_;
    std::list<SimBuffer*> buffers_;
    std::vector<SimAction*> actions_;
    bool persistent_;
    bool global_;
    bool valid_ = false;
};

class SimDevice {
  public:
    SimDevice(int32_t linkProtocol, SimEcm* engine) : linkProtocol_(linkProtocol), engine_(engine) {}
    virtual ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    virtual void addInput(SimInput* input);  // owned from now on

    int32_t linkProtocol() const { return linkProtocol_; }
    SimEcm* engine() const { return engine_; }

    // The first input of the active list that matches; a one-shot input moves to the used list.
    SimInput* matchActive(const uint8_t* frameAddress, const uint8_t* data, uint16_t length) {
        return matchIn(activeInputs_, frameAddress, data, length);
    }

    std::optional<uint16_t> variable(uint16_t number) const;
    void setVariable(uint16_t number, uint16_t value) { variables_[number] = value; }

  protected:
    SimInput* matchIn(std::list<SimInput*>& inputs, const uint8_t* frameAddress,
                      const uint8_t* data, uint16_t length);

  private:
    int32_t linkProtocol_;
    SimEcm* engine_;
    std::list<SimInput*> activeInputs_;
    std::list<SimInput*> usedInputs_;
    std::map<uint16_t, uint16_t> variables_;
};

class SimJ1939Device final : public SimDevice {
  public:
    // Reads own address then peer address (hexadecimal; a missing one is 0).
    SimJ1939Device(std::string_view arguments, SimEcm* engine);
    ~SimJ1939Device() override;

    void addInput(SimInput* input) override;
    SimInput* matchGlobal(const uint8_t* frameAddress, const uint8_t* data, uint16_t length) {
        return matchIn(globalInputs_, frameAddress, data, length);
    }
    uint8_t ownAddress() const { return ownAddress_; }
    uint8_t peerAddress() const { return peerAddress_; }

  private:
    uint8_t ownAddress_ = 0;
    uint8_t peerAddress_ = 0;
    std::list<SimInput*> globalInputs_;
};

class SimJ1708Device final : public SimDevice {
  public:
    explicit SimJ1708Device(SimEcm* engine);
};

class SimUSBDevice final : public SimDevice {
  public:
    explicit SimUSBDevice(SimEcm* engine);
};

// One to four hexadecimal digits at `text[pos]`; the position moves past them. A fifth digit
// starts the next number.
std::optional<uint16_t> simReadHex(std::string_view text, size_t& pos);

// Moves `pos` past the white space at `text[pos]`.
inline void simSkipSpace(std::string_view text, size_t& pos) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
}

}  // namespace datalink
