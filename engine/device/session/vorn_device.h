// VornDevice: a device's handle on one secured session. Connect reads the session configuration
// ("EncryptionLevel" under the document element: 0 or 1), has vStackMgr build or join the
// stack, opens the session with the encoded tool context and learns the module's maximum
// instruction size from the module's context (key 0x0100215F, else 0x5A, else 0x0100005A: two
// bytes, most significant first). Process runs one Vorn request through a VornProcess.
//
// - Connect without a stack (no link, library failure) fails with E_FAIL and uses no layer. A
//   failed session open destroys the stack at once; otherwise the stack lives until the object
//   is destroyed. Disconnect closes the session and keeps the stack.
// - Process refuses an instruction of n data bytes when n + 7 exceeds the maximum instruction
//   size (1785 when none was learned): message 96 and E_INVALIDARG. A 0x80040204 raised while
//   processing disconnects the session with a close message.
// - The remote context is kept whole, up to the session's largest context.
//
// VornProcess runs one request: it marks the request REQUEST_PROCESSING, starts the
// instruction and, for a synchronous request, waits for it: each interim response restarts the
// wait (Timeout, 60000 ms for 0); a time-out drops the instruction's callback and fails. A start
// that fails leaves the request REQUEST_FAIL and completed, so that readers of an asynchronous
// request never wait for an answer that cannot come.
//
// Threads: Connect, Disconnect and Process on the caller's thread under the device's locks;
// the listener operations on the dispatcher's thread only set events.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "com/ptr.h"
#include "device/vorn_request.h"
#include "kernel/dictionary.h"
#include "message_manager.h"
#include "stack_manager.h"
#include "vorn_instruction.h"
#include "win/handle.h"

namespace brastle {

// The device's view of a failing secured connection.
class VornDeviceListener {
  public:
    virtual void OnSessionFailure() = 0;

  protected:
    ~VornDeviceListener() = default;
};

class VornProcess : public InstructionListener {
  public:
    static constexpr uint32_t kDefaultTimeoutMs = 60000;

    explicit VornProcess(InstructionService* instruction);
    virtual ~VornProcess();
    VornProcess(const VornProcess&) = delete;
    VornProcess& operator=(const VornProcess&) = delete;

    void instructionFinished(IQzVornRequest* request) override;
    void sessionClosed() override {}
    void interimResponse(int16_t code, IQzVornRequest* request) override;

    // Runs the request; `wait` for a synchronous one. Returns S_OK or E_FAIL (the request did
    // not succeed); raises what the start raises.
    virtual HRESULT process(IQzRequest* request, int32_t* libraryStatus, bool wait);
    virtual void cancelInstruction();

  protected:
    win::Handle finished_ = 0;
    win::Handle interim_ = 0;
    InstructionService* instruction_;
    uint8_t requestId_ = VornInstruction::kNoId;
    std::atomic<bool> done_{false};
};

class VornDevice : public CMessageManager, public InstructionListener {
  public:
    static constexpr uint32_t kDefaultInstructionLimit = 1785;
    static constexpr uint32_t kInstructionOverhead = 7;
    static constexpr int32_t kNoKeepAliveKey = 0x10025D5;
    static constexpr uint32_t kDisconnectPauseMs = 200;

    explicit VornDevice(uint16_t deviceHandle);
    ~VornDevice() override;

    virtual HRESULT Process(IQzVornRequest* request, int32_t* libraryStatus);
    virtual HRESULT getToolContext(IQzDictionary** context);
    virtual HRESULT getRemoteContext(IQzDictionary** context);
    virtual HRESULT getConfiguration(std::string* configuration);
    virtual HRESULT getMaximumSendLength(int32_t* length);
    virtual HRESULT Connect(IQzDictionary* toolContext, const std::string& configuration);
    virtual HRESULT Disconnect(int16_t sendClose);
    virtual void setDeviceListener(VornDeviceListener* listener) { deviceListener_ = listener; }

    void SetGroup(int32_t group);
    void setDeviceAddress(uint16_t address);
    static int32_t GetEncryptionLevel(const std::string& configuration);
    VornInstruction* getInstructionLayer() const { return stack_.instruction; }
    const VornStack& stack() const { return stack_; }

    void instructionFinished(IQzVornRequest*) override {}
    void sessionClosed() override;
    void interimResponse(int16_t, IQzVornRequest*) override {}

  private:
    com::Ptr<IQzDictionary> toolContext_;
    std::vector<uint8_t> localContext_;
    std::vector<uint8_t> remoteContext_;
    uint16_t deviceHandle_;
    VornStack stack_;
    std::string configuration_;
    std::atomic<int32_t> maximumInstructionSize_{0};
    int32_t group_ = -1;
    VornDeviceListener* deviceListener_ = nullptr;
    uint16_t deviceAddress_ = 0;
};

}  // namespace brastle
