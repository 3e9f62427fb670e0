// GenericDevice: the link parameters of a library device and its protocol processes, one entry
// per instruction protocol. Made by the link protocol's createProcesses, whose object starts
// with it (DeviceProcesses); the protocol families read the parameters, the API reaches the
// processes through it.
#pragma once

#include <cstdint>

namespace datalink {

class GenericProcess;

inline constexpr int kProcessEntries = 10;

class GenericDevice {
  public:
    GenericDevice(uint16_t param1, uint16_t maxFrameData, uint16_t packetData,
                  uint32_t maxTransportData, uint16_t param5, uint16_t param6, uint16_t param7)
        : param1_(param1),
          maxFrameData_(maxFrameData),
          packetData_(packetData),
          maxTransportData_(maxTransportData),
          param5_(param5),
          param6_(param6),
          param7_(param7) {}
    virtual ~GenericDevice() = default;
    virtual int16_t isValid() const { return 1; }

    GenericProcess* getProcess(int index) const;
    // 1 stored (also the same process again); 0 when the entry holds another process.
    int16_t setProcess(GenericProcess* process, int index);

    uint16_t getLinkParam1() const { return param1_; }
    uint16_t getMaxFrameData() const { return maxFrameData_; }
    uint16_t getPacketData() const { return packetData_; }
    uint32_t getMaxTransportData() const { return maxTransportData_; }
    uint16_t getLinkParam5() const { return param5_; }
    uint16_t getLinkParam6() const { return param6_; }
    uint16_t getLinkParam7() const { return param7_; }

    // Every filled entry in index order (a process in several entries is told once per entry).
    void setMaxPendingReplies(uint8_t limit);

  private:
    uint16_t param1_;
    uint16_t maxFrameData_;
    uint16_t packetData_;
    uint32_t maxTransportData_;
    uint16_t param5_;
    uint16_t param6_;
    uint16_t param7_;
    GenericProcess* processes_[kProcessEntries] = {};
};

// The object a link protocol's createProcesses returns: its first field is the device's
// GenericDevice. The rows' device link objects derive from it.
struct DeviceProcesses {
    GenericDevice* genericDevice = nullptr;
};

}  // namespace datalink
