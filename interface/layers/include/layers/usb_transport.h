// Travet's transport: the interfaces on USB, reached through the interface's kernel driver
// (UsbDriver). Discovery lists the present interfaces of the first interface class that has
// any; a connection opens the control file of one interface, powers it up, and drives up to
// four channel pipes, each carrying telegrams behind a 6-byte USB write header.
//
// A 0x230 interface does not carry its serial number in the instance id: it is read from the
// driver's serial answer, and matched as a number against the serial asked for (the answer's
// text may be shorter than the nine digits other models have).
//
// Locks: starts and stops are guarded by the busy flag alone (the caller starts and stops from
// one thread); `channelsLock_` guards the channel slots for a moment only, so a read that
// blocks in the driver holds its channel alive but no lock; each channel's `writeLock` keeps
// one writer at a time on its pending buffer.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "layers/transport.h"
#include "layers/usb_driver.h"

namespace layers::usb {

// One row of the model table.
struct UsbModel {
    const char* productIdText;  // looked for in the instance id
    const char* prefix;         // of the virtual name
    const char* description;
    uint16_t productId;
};
const std::array<UsbModel, 5>& usbModels();
// The first row whose product-id text occurs in the instance id, if any.
const UsbModel* modelOfInstanceId(const std::string& instanceId);

inline constexpr size_t kEntrySize = 66;
inline constexpr int32_t kMaxEntries = 4;
inline constexpr uint16_t kSerialAnswerModel = 0x230;
inline constexpr size_t kWriteHeaderSize = 6;
inline constexpr int32_t kChannels = 4;
inline constexpr uint32_t kPowerUpPauseMs = 200;
inline constexpr uint32_t kSysmodePauseMs = 50;
inline constexpr size_t kMaxDevicePath = 260 - 5;

// The serial answer (0x222044) of a control file: product id and serial text.
struct SerialAnswer {
    uint16_t productId = 0;
    std::string serial;
};
std::optional<SerialAnswer> readSerialAnswer(UsbFile& control);

// The USB write header of a telegram.
std::array<uint8_t, kWriteHeaderSize> writeHeader(uint16_t sequence, int32_t channel,
                                                  int32_t total);

class UsbConnection final : public Connection {
  public:
    explicit UsbConnection(std::shared_ptr<UsbDriver> driver);
    ~UsbConnection() override;

    bool open(uint16_t type, uint32_t serial) override;
    int32_t startCommunication(const CommEventSet& events) override;
    int32_t stopCommunication() override;
    int32_t startChannel(int32_t channel, win::Handle dataEvent, win::Handle secondEvent) override;
    int32_t stopChannel(int32_t channel) override;
    int32_t read(int32_t channel, uint8_t* buffer, int32_t size) override;
    int32_t write(int32_t channel, int32_t total, const uint8_t* data, int32_t length,
                  uint32_t flags) override;
    int32_t resetPipe(int32_t channel) override;
    int32_t enterSystemMode() override;
    int32_t powerDown() override;
    int32_t powerUp() override;

    const std::string& devicePath() const { return path_; }

  private:
    struct Channel;
    std::shared_ptr<Channel> channel(int32_t index);
    bool createAndStart(int32_t index, CommEventSet::Pair events);
    void destroyChannel(int32_t index);
    bool anyPipeOpen();

    std::shared_ptr<UsbDriver> driver_;
    std::string path_;
    std::unique_ptr<UsbFile> control_;
    std::atomic<bool> busy_{false};
    std::mutex channelsLock_;
    std::array<std::shared_ptr<Channel>, kChannels> channels_;
};

// The device path of the interface with this type (0: any model) and serial number
// (0xFFFFFFFF: any); empty when none is present.
std::string findDevicePath(UsbDriver& driver, uint16_t type, uint32_t serial);

class UsbTransport final : public Transport {
  public:
    explicit UsbTransport(std::shared_ptr<UsbDriver> driver = socketUsbDriver());
    std::unique_ptr<Connection> createConnection(TraceWriter& trace) override;
    int32_t countInterfaces() override;
    int32_t listInterfaces(uint8_t* buffer, int32_t* count) override;

  private:
    std::shared_ptr<UsbDriver> driver_;
};

}  // namespace layers::usb
