// VornInstruction: the top layer of the secured session stack. It turns the six instructions of
// a Vorn request into instruction messages for the session layer, keeps up to 255 outstanding
// instructions keyed by a one-byte request id, and completes each request from the module's
// responses: response data, response code, status and the request's events, then the
// instruction listener.
//
// Instruction messages (byte 0 the opcode, byte 1 the request id, multi-byte fields most
// significant byte first):
//   16 GetParametersByID [16][id][parameter list]   17 SetParametersByID [17][id][bytes]
//   18 ExecuteOperation [18][id][operation u16][bytes]
//   19 GetDataByAddress [19][id][address u32][length u16]
//   20 SetDataByAddress [20][id][address u32][data length u16][data]
//   21 GetAddressByParameterID [21][id][parameter id u32]
// Responses: 0 interim positive [0][id][payload], 1 final positive [1][id][payload],
// 2 interim negative [2][id][code u16], 3 final negative [3][id][code u16][payload], the last
// segment of a split response [16|18|19][id][payload], a segment [32][x][id][payload].
//
// - An instruction ends only through removeRequest: by a final reply, the last split segment, a
//   send failure (which aborts every outstanding instruction with 0xFFFD), session closure
//   (0xFFFD for all, then the listener's sessionClosed) or destruction (no listener calls).
// - cancelCallback drops an instruction's listener: neither its interim responses nor its end
//   call it (the waiter that gave up may be gone); the request is still completed. A listener
//   call already under way ends before cancelCallback returns, and none begins after it, even
//   for an instruction whose end is being delivered.
// - A start waits up to 60000 ms for a free id; id 255 is never used as an index.
// - Interim replies that are too short or name an id that is not outstanding are ignored; a
//   final reply for such an id fails (message 96) without touching any request.
// - An asynchronous request's results go to its base request, because its own setters wait for
//   the completion that this layer is about to signal.
// - A start refused for its arguments posts 96 with the start's failure text and aborts nothing.
//
// Threads: starts on callers' threads, serialised per layer by the call lock; DataReceived and
// sessionClosed on the dispatcher's thread. The table lock guards the slots; request calls,
// events and listener calls are made outside it, listener calls under the listener lock
// (taken before the table lock). A failed start leaves the call lock before it aborts the
// outstanding instructions, whose status sinks may start new ones on the same thread; so does a
// closure that the session reports on a start's own thread (its send failed): sessionClosed
// leaves it to that start, which handles it once out of the call lock. The next id to try and
// the longest instruction are process-wide.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "com/ptr.h"
#include "device/vorn_request.h"
#include "message_manager.h"
#include "session_service.h"
#include "win/handle.h"

namespace brastle {

class InstructionListener {
  public:
    virtual void instructionFinished(IQzVornRequest* request) = 0;
    virtual void sessionClosed() = 0;
    virtual void interimResponse(int16_t code, IQzVornRequest* request) = 0;

  protected:
    ~InstructionListener() = default;
};

class InstructionService {
  public:
    explicit InstructionService(SessionService* session) : session_(session) {}
    virtual ~InstructionService() = default;
    virtual void putSessionService(SessionService* session) { session_ = session; }
    virtual uint8_t GetAddressByParameterID(uint32_t parameterId, IQzVornRequest* request,
                                            InstructionListener* listener) = 0;
    virtual uint8_t SetDataByAddress(uint32_t address, const uint8_t* data, uint16_t length,
                                     IQzVornRequest* request, InstructionListener* listener) = 0;
    virtual uint8_t GetDataByAddress(uint32_t address, uint16_t length, IQzVornRequest* request,
                                     InstructionListener* listener) = 0;
    virtual uint8_t ExecuteOperation(uint32_t operation, const uint8_t* data, uint16_t length,
                                     IQzVornRequest* request, InstructionListener* listener) = 0;
    virtual uint8_t SetParametersByID(const uint8_t* data, uint16_t length, IQzVornRequest* request,
                                      InstructionListener* listener) = 0;
    virtual uint8_t GetParametersByID(const uint8_t* params, uint16_t length,
                                      IQzVornRequest* request, InstructionListener* listener) = 0;
    virtual void putInstructionListener(InstructionListener* listener) { listener_ = listener; }

  protected:
    InstructionListener* listener_ = nullptr;
    SessionService* session_;
};

class VornInstruction : public InstructionService, public SessionListener, public CMessageManager {
  public:
    static constexpr uint8_t kNoId = 255;
    static constexpr uint32_t kSlots = 255;
    static constexpr uint32_t kFreeSlotWaitMs = 60000;
    static constexpr uint16_t kAborted = 0xFFFD;
    static constexpr int32_t kMsgInstructionError = 96;

    explicit VornInstruction(SessionService* session);
    ~VornInstruction() override;

    uint8_t GetAddressByParameterID(uint32_t parameterId, IQzVornRequest* request,
                                    InstructionListener* listener) override;
    uint8_t SetDataByAddress(uint32_t address, const uint8_t* data, uint16_t length,
                             IQzVornRequest* request, InstructionListener* listener) override;
    uint8_t GetDataByAddress(uint32_t address, uint16_t length, IQzVornRequest* request,
                             InstructionListener* listener) override;
    uint8_t ExecuteOperation(uint32_t operation, const uint8_t* data, uint16_t length,
                             IQzVornRequest* request, InstructionListener* listener) override;
    uint8_t SetParametersByID(const uint8_t* data, uint16_t length, IQzVornRequest* request,
                              InstructionListener* listener) override;
    uint8_t GetParametersByID(const uint8_t* params, uint16_t length, IQzVornRequest* request,
                              InstructionListener* listener) override;
    // Marks an outstanding instruction so that its end calls no listener.
    virtual void cancelCallback(uint8_t id);

    void DataReceived(const uint8_t* data, uint16_t length, uint32_t timestamp,
                      int32_t status) override;
    void sessionClosed() override;

    void putMessageGroup(int32_t group) { group_ = group; }
    int32_t getMessageGroup() const { return group_; }
    int32_t getWNXStatus() const { return lastStatus_; }
    // The number of outstanding instructions.
    int32_t inUse() const { return inUse_; }

  private:
    struct Slot {
        com::Ptr<IQzVornRequest> request;
        InstructionListener* listener = nullptr;
        uint8_t opcode = 0;
        std::vector<uint8_t> response;
        bool hasResponse = false;
        int32_t state = 0;  // 0 free, 1 reserved, 2 active
        bool cancelled = false;
        bool asynchronous = false;
    };
    static constexpr int32_t kFree = 0, kReserved = 1, kActive = 2;

    uint8_t getRequestID();
    // Reserves an id and fills its slot; returns the id.
    uint8_t startSlot(uint8_t opcode, IQzVornRequest* request, InstructionListener* listener);
    uint8_t sendData(uint8_t opcode, const uint8_t* data, uint16_t length, IQzVornRequest* request,
                     InstructionListener* listener, uint32_t address, uint32_t operation);
    void sendFixed(uint8_t opcode, std::vector<uint8_t>& frame, IQzVornRequest* request,
                   InstructionListener* listener);
    void copyDataToBuffer(uint8_t id, const uint8_t* data, uint32_t length, uint32_t offset);
    void removeRequest(uint8_t id, uint16_t code);
    void cancelAll(uint16_t code);
    // An outstanding slot's request and mode; null when the id is not active.
    com::Ptr<IQzVornRequest> activeRequest(uint8_t id, bool* asynchronous, uint8_t* opcode);
    // Tells the listener of an outstanding instruction whose callback is not cancelled.
    void notifyInterim(uint8_t id, int16_t code, IQzVornRequest* request);
    void storeStatus(IQzVornRequest* request, bool asynchronous, int32_t status);
    void Messaging(int32_t messageId, int32_t status, int32_t type, const std::string& text);
    // A start refused for its arguments: posts 96 with the start's failure text and raises
    // E_INVALIDARG with `text`; no outstanding instruction is touched.
    [[noreturn]] void refuse(const char* failureText, const char* text);
    // Runs a start whose arguments are checked already: a failure in sending it aborts all
    // outstanding instructions (outside the call lock), posts 96 and rethrows.
    template <class Body>
    uint8_t guardedStart(const char* failureText, Body&& body);
    class StartScope;

    std::array<Slot, kSlots> slots_;
    std::mutex tableLock_;
    std::mutex callLock_;
    // The thread running a start, under the call lock; none outside one.
    std::atomic<std::thread::id> starter_{};
    // The session reported its closure on the starting thread; guarded by the call lock.
    bool closedInStart_ = false;
    std::mutex listenerLock_;
    // The listener owed the end call of an instruction whose slot is already free, until that
    // call; cancelCallback clears it.
    std::array<InstructionListener*, kSlots> owedEndCall_{};
    win::Handle freeSlot_ = 0;
    std::atomic<int32_t> inUse_{0};
    std::atomic<int32_t> lastStatus_{0};
    std::atomic<int32_t> group_{-1};
};

}  // namespace brastle
