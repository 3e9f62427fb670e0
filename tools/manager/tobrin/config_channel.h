// CConfigChannel: the one configuration session of a process on the interface attached over
// USB. It loads the USB device layer "Travet.dll" through the platform loader (its own folder,
// then the library path), opens the interface, starts channel 0 with one auto-reset event
// pair and exchanges command telegrams on it; through two of them it reaches the text console
// of the WLAN module (module mode).
//
// A request (Transact) is one write and the first read that follows; the reply buffer keeps
// what came in, zero-filled and always terminated. The module console is read with counted
// receives (ReceiveCount) and prompt waits (WaitForPrompt). Every wait and pause runs on
// base::clock(). No lock and no thread: the caller serialises every call.
//
// Sound where the telegram would otherwise go out wrong: a command whose bytes do not fit the
// command buffer is not sent at all (the send fails with 18), and successive reads of a counted
// receive are appended, not written over each other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "telegrams.h"
#include "win/handle.h"
#include "win/library.h"

namespace tobrin {

class CConfigChannel {
  public:
    static constexpr size_t kBufferSize = 1025;
    static constexpr uint32_t kReadRoom = 1024;

    CConfigChannel() = default;
    ~CConfigChannel();
    CConfigChannel(const CConfigChannel&) = delete;
    CConfigChannel& operator=(const CConfigChannel&) = delete;

    // The open steps after the session exists: load the layer, open (or re-check an open
    // interface with the firmware-version probe), start channel 0, enter system mode. False
    // when the interface cannot be used; the caller then closes the session.
    bool Open(char (&serialText)[16]);
    // Release, stop, close the device and unload the layer.
    void Close();
    // Stop the channel, close the device, drop the events and the layer.
    void CloseDevice();

    void BeginCommand(const uint8_t* head, size_t length);
    void BeginCommand(const Head& head, size_t length) { BeginCommand(head.data(), length); }
    bool AppendBytes(const uint8_t* bytes, size_t count);
    bool AppendByte(uint8_t byte) { return AppendBytes(&byte, 1); }
    bool AppendLe16(uint16_t value);
    uint32_t Send();
    uint32_t WaitForData(uint32_t timeoutMs);
    bool Transact(uint32_t timeoutMs);
    uint32_t ReceiveCount(uint8_t* buffer, uint16_t& count, uint32_t timeoutMs);
    uint32_t SendText(const uint8_t* text, size_t length);
    bool EnterModuleMode(uint8_t letter, uint8_t flag);
    bool LeaveModuleMode();
    bool WaitForPrompt(uint32_t timeoutMs);
    bool SendRelease();
    bool StartChannel();
    int32_t StopChannel();
    void EnterSystemMode();

    // A request with the standard time-out: head, arguments, Transact.
    bool Request(const Head& head, size_t headLength, const uint8_t* args = nullptr,
                 size_t count = 0);

    const uint8_t* reply() const { return reply_.data(); }
    uint32_t receivedCount() const { return received_; }
    uint32_t lastResult() const { return lastResult_; }
    bool moduleMode() const { return moduleMode_ != 0; }

  private:
    // The ten functions of the device layer, bound by name.
    struct Calls {
        int32_t (*Init)() = nullptr;
        int32_t (*OpenKAVOhw)(int32_t type, int32_t serial) = nullptr;
        int32_t (*CloseKAVO)(int32_t handle) = nullptr;
        int32_t (*StartCommunication)(int32_t handle, const void* events) = nullptr;
        int32_t (*StopCommunication)(int32_t handle) = nullptr;
        int32_t (*ReadData)(int32_t handle, int32_t channel, uint8_t* buffer,
                            int32_t size) = nullptr;
        int32_t (*WriteData)(int32_t handle, int32_t channel, int32_t total, const uint8_t* data,
                             int32_t length, int32_t flags) = nullptr;
        int32_t (*GetUsbKAVOs)(uint8_t* buffer, int32_t* count) = nullptr;
        int32_t (*ControlCommand)(int32_t handle, const void* record) = nullptr;
        int32_t (*GetStatus)() = nullptr;
    };
    // Channel event record: u16 count, padding, first events from byte 4, second from byte 20.
    static constexpr size_t kEventRecordSize = 36;
    static constexpr size_t kFirstEvents = 4;
    static constexpr size_t kSecondEvents = 20;

    bool LoadDeviceLayer();
    void UnloadDeviceLayer();
    bool OpenAttached(char (&serialText)[16]);
    bool ControlCommand(uint32_t code, int32_t parameter);
    win::Handle firstEvent() const;
    win::Handle secondEvent() const;

    std::array<uint8_t, kBufferSize> reply_{};
    uint32_t received_ = 0;
    uint32_t readPosition_ = 0;
    uint32_t wanted_ = kReadRoom;
    std::array<uint8_t, kEventRecordSize> events_{};
    std::array<uint8_t, kBufferSize> command_{};
    uint32_t commandLength_ = 0;
    bool commandSpoilt_ = false;  // an append was refused: the command is not sent
    uint32_t lastResult_ = kStepDone;
    win::ModuleHandle library_ = nullptr;
    int32_t device_ = 0;
    uint32_t moduleMode_ = 0;
    uint32_t channelStarted_ = 0;
    Calls calls_;
};

}  // namespace tobrin
