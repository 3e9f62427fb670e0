// VornInstruction; see vorn_instruction.h.
#include "vorn_instruction.h"

#include <cstring>
#include <thread>
#include <utility>

#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "device/wnx_device.h"
#include "kernel/error_report.h"
#include "layer_messaging.h"
#include "session_error.h"
#include "vorn_request_object.h"
#include "win/sync.h"

namespace brastle {

namespace {

constexpr LayerSource kSource{"VornInstruction", ".\\VornInstruction", 1480};

// Process-wide: the next id to try, and the longest instruction (-1 until the first send).
std::atomic<uint32_t> nextRequestId{0};
std::atomic<int32_t> maxInstructionLength{-1};

// A byte-array VARIANT of `length` bytes (an empty array for 0).
com::Variant byteArray(const uint8_t* data, uint32_t length) {
    // With length 0 the array is created but not touched, so data may then be null or point just
    // past a message.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, length);
    if (!array) raise(E_OUTOFMEMORY, "VornInstruction: out of memory.");
    if (length) {
        void* bytes = nullptr;
        SafeArrayAccessData(array, &bytes);
        std::memcpy(bytes, data, length);
        SafeArrayUnaccessData(array);
    }
    return com::Variant::fromArray(array);
}

// Most significant byte first: 0x1234 is stored as 0x12, 0x34. The frame must already be large
// enough, since nothing is appended.
void putU16(std::vector<uint8_t>& frame, size_t at, uint16_t value) {
    frame[at] = static_cast<uint8_t>(value >> 8);
    frame[at + 1] = static_cast<uint8_t>(value);
}

// The shift runs 24, 16, 8, 0, so 0x01020304 is stored as 1, 2, 3, 4.
void putU32(std::vector<uint8_t>& frame, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) frame[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The pointer returned is borrowed from holder and is good only as long as holder lives and is not
// reassigned. It is null when the request does not offer the interface, so callers test it.
IVornRequestControl* control(IQzVornRequest* request, com::Ptr<IVornRequestControl>& holder) {
    holder = com::Ptr<IQzVornRequest>(request).as<IVornRequestControl>();
    return holder.get();
}

}  // namespace

VornInstruction::VornInstruction(SessionService* session) : InstructionService(session) {
    // Starts out set because the slots are free at first. It stays set while a slot is left:
    // getRequestID resets it on taking the last one, and removeRequest sets it again.
    freeSlot_ = win::createEvent(true, true);
    if (freeSlot_ == 0) {
        Messaging(kMsgInstructionError, 0, 1, "Error in VornInstruction constructor.");
        raise(E_FAIL, "VornInstruction::VornInstruction(), failed to create event.");
    }
}

// Gives up the slots' references without completing the requests or calling their listeners.
// Outstanding instructions must have been ended before, by an answer or by cancelAll.
VornInstruction::~VornInstruction() {
    {
        std::lock_guard guard(tableLock_);
        for (Slot& slot : slots_) slot = Slot{};
    }
    win::closeHandle(freeSlot_);
    Messaging(kMsgInstructionError, 0, 2, "VornInstruction::~VornInstruction()");
}

void VornInstruction::Messaging(int32_t messageId, int32_t status, int32_t type,
                                const std::string& text) {
    postLayerMessage(*this, kSource, group_, messageId, status, type, text);
}

// Takes a slot in two steps: the event and the counter tell whether one is free, then the table is
// searched for it. The slot is handed out as reserved, and startSlot makes it active.
uint8_t VornInstruction::getRequestID() {
    // The wait is made before the table lock is taken, because removeRequest needs that lock to
    // free the slot being waited for.
    if (win::waitForSingleObject(freeSlot_, kFreeSlotWaitMs) != win::WAIT_OBJECT_0) {
        raise(E_FAIL,
              "Failed waiting for a Vorn instruction to become available.                "
              "Stack may be corrupt.");
    }
    // The count is raised first, so the caller that takes the last slot closes the gate and the
    // next one waits.
    if (++inUse_ >= static_cast<int32_t>(kSlots)) win::resetEvent(freeSlot_);
    std::lock_guard guard(tableLock_);
    for (uint32_t tries = 0; tries < kSlots; ++tries) {
        // The search goes on after the last id handed out and wraps round to 0. After id 5 the
        // next try is 6 even if 5 is free again, so a late answer to a finished instruction is
        // less likely to meet a new one under the same id.
        const uint32_t id = nextRequestId.load() % kSlots;
        nextRequestId = (id + 1) % kSlots;
        if (slots_[id].state == kFree) {
            slots_[id] = Slot{};
            // A reserved slot is neither free nor active: the search passes it over, and so do the
            // answers, cancelCallback and cancelAll until the request has been stored in it.
            slots_[id].state = kReserved;
            return static_cast<uint8_t>(id);
        }
    }
    // No free slot although the event let us through: never an index, the start fails.
    --inUse_;
    raise(E_FAIL,
          "Failed waiting for a Vorn instruction to become available.                "
          "Stack may be corrupt.");
}

uint8_t VornInstruction::startSlot(uint8_t opcode, IQzVornRequest* request,
                                   InstructionListener* listener) {
    // The slot must be complete and active before the caller sends its frame, since the answer can
    // arrive on another thread before the send returns.
    const uint8_t id = getRequestID();
    int32_t asynchronous = 0;
    // The request is asked before the table lock is taken, so that no call into a foreign object
    // is made while the table is locked.
    com::Ptr<IQzRequest2> mode = com::Ptr<IQzVornRequest>(request).as<IQzRequest2>();
    if (mode) mode->get_Asynchronous(&asynchronous);
    std::lock_guard guard(tableLock_);
    Slot& slot = slots_[id];
    slot.listener = listener;
    slot.request = request;
    slot.state = kActive;
    slot.opcode = opcode;
    slot.cancelled = false;
    // Any non-zero value, as the request's wait rule and the device read it (the request
    // stores VARIANT_TRUE for it): a request that waits for its completion must not be given
    // its results through its own waiting setters.
    slot.asynchronous = asynchronous != 0;
    return id;
}

// Argument errors are raised here, outside guardedStart. They therefore cost only the call itself,
// whereas a failure inside guardedStart aborts the other outstanding instructions too.
void VornInstruction::refuse(const char* failureText, const char* text) {
    Messaging(kMsgInstructionError, 0, 1, failureText);
    raise(E_INVALIDARG, text);
}

// Marks the thread inside a start for sessionClosed, while the call lock is held; on leaving,
// hands on whether the session reported its closure meanwhile.
class VornInstruction::StartScope {
  public:
    StartScope(VornInstruction& layer, bool& closed) : layer_(layer), closed_(closed) {
        // One field is enough for the starting thread, because the call lock admits one start at a
        // time.
        layer_.starter_ = std::this_thread::get_id();
    }
    // The scope is declared after the lock guard and so ends before it: the mark is removed while
    // the lock is still held, and the next start cannot find a stale thread id or a closure that
    // was not its own.
    ~StartScope() {
        layer_.starter_ = std::thread::id();
        closed_ = std::exchange(layer_.closedInStart_, false);
    }
    StartScope(const StartScope&) = delete;
    StartScope& operator=(const StartScope&) = delete;

  private:
    VornInstruction& layer_;
    bool& closed_;
};

// Runs one start under the call lock. If it fails, the instructions still outstanding on this
// layer are aborted, including the one just begun, and the error goes on to the caller. This is
// why the bodies need not free their slot when a send or a length check raises.
template <class Body>
uint8_t VornInstruction::guardedStart(const char* failureText, Body&& body) {
    // Declared outside the try block, so that the scope can still write it while an exception
    // unwinds and the handler can read it.
    bool closed = false;
    try {
        uint8_t id = 0;
        {
            std::lock_guard call(callLock_);
            StartScope scope(*this, closed);
            id = body();
        }
        // The send succeeded although the session reported its closure meanwhile. The thread is no
        // longer marked as starting, so this call really aborts; the id returned then belongs to
        // an instruction that has already been ended.
        if (std::exchange(closed, false)) sessionClosed();
        return id;
    } catch (...) {
        // The call lock is left first: aborting fires the requests' status sinks on this
        // thread, and a sink may start a new instruction (a retry) on this layer. A closure
        // that the session reported under the start (its send failed) is handled here too.
        if (std::exchange(closed, false)) sessionClosed();
        // After a closure sessionClosed has swept the table already, and this pass finds only what
        // was started since. For other failures it is the pass that ends the failed start's own
        // slot.
        cancelAll(kAborted);
        Messaging(kMsgInstructionError, 0, 1, failureText);
        throw;
    }
}

// Builds the frame for the instructions that carry caller data: command byte, id, the fields that
// the command needs, then the data. Numbers are written most significant byte first.
uint8_t VornInstruction::sendData(uint8_t opcode, const uint8_t* data, uint16_t length,
                                  IQzVornRequest* request, InstructionListener* listener,
                                  uint32_t address, uint32_t operation) {
    int32_t expected = -1;
    // The exchange succeeds only while the value is still -1, so the first send in the process
    // fixes the limit and later ones leave it. A session size of 512 gives 504.
    maxInstructionLength.compare_exchange_strong(
        expected, static_cast<int32_t>(session_->getMaxDataSize()) - 8);
    const uint8_t id = startSlot(opcode, request, listener);
    // The data starts behind the command and id (2 bytes), behind an added operation number (4 in
    // all), or behind a 4-byte address and a 2-byte length (8 in all).
    uint32_t header = 0;
    switch (opcode) {
        case 16:
        case 17:
            header = 2;
            break;
        case 18:
            header = 4;
            break;
        case 20:
            header = 8;
            break;
        default:
            removeRequest(id, kAborted);
            raise(E_UNEXPECTED, "VornInstruction::sendData(), wrong command byte.");
    }
    // The sum is formed in 64 bits for a signed comparison. With a limit of 504, command 20 takes
    // 496 data bytes (8 + 496) and refuses 497. The slot is already active here; guardedStart ends
    // it.
    if (static_cast<int64_t>(header) + length > maxInstructionLength.load()) {
        raise(E_FAIL,
              "VornInstruction::sendData(), instruction too long. ECM does not support split "
              "messages, aborting.");
    }
    // Sized in full at once, so the fields below can be written by position.
    std::vector<uint8_t> frame(header + length, 0);
    if (length) std::memcpy(frame.data() + header, data, length);
    frame[0] = opcode;
    frame[1] = id;
    if (opcode == 18) putU16(frame, 2, static_cast<uint16_t>(operation));
    if (opcode == 20) {
        putU32(frame, 2, address);
        putU16(frame, 6, length);
    }
    // If the session closes during this send, sessionClosed runs on this very thread and only
    // notes the fact; guardedStart acts on it after the call lock has been left.
    session_->sendGuaranteed(frame.data(), static_cast<uint32_t>(frame.size()));
    return id;
}

// For the frames of fixed size. The caller fills the bytes from index 2 on, this adds the command
// and the id, and the caller reads the id back from frame[1].
void VornInstruction::sendFixed(uint8_t opcode, std::vector<uint8_t>& frame,
                                IQzVornRequest* request, InstructionListener* listener) {
    const uint8_t id = startSlot(opcode, request, listener);
    frame[0] = opcode;
    frame[1] = id;
    session_->sendGuaranteed(frame.data(), static_cast<uint32_t>(frame.size()));
}

uint8_t VornInstruction::GetParametersByID(const uint8_t* params, uint16_t length,
                                           IQzVornRequest* request, InstructionListener* listener) {
    static constexpr char failure[] = "Error detected in VornInstruction::GetParametersByID().";
    if (!params) refuse(failure, "VornInstruction::GetParametersByID(),params is null pointer.");
    if (length == 0)
        refuse(failure, "VornInstruction::GetParametersByID(),paramsLength is too short.");
    if (!request) refuse(failure, "VornInstruction::GetParametersByID(),request is null pointer.");
    return guardedStart(failure,
                        [&] { return sendData(16, params, length, request, listener, 0, 0); });
}

uint8_t VornInstruction::SetParametersByID(const uint8_t* data, uint16_t length,
                                           IQzVornRequest* request, InstructionListener* listener) {
    static constexpr char failure[] = "Error detected in VornInstruction::SetParametersById().";
    if (!data)
        refuse(failure, "VornInstruction::SetParametersByID(), paramsAndData is null pointer.");
    if (length < 5) {
        refuse(failure, "VornInstruction::SetParametersByID(), paramsAndDataLength is too short.");
    }
    if (!request) refuse(failure, "VornInstruction::SetParametersByID(), request is null pointer.");
    return guardedStart(failure,
                        [&] { return sendData(17, data, length, request, listener, 0, 0); });
}

uint8_t VornInstruction::ExecuteOperation(uint32_t operation, const uint8_t* data, uint16_t length,
                                          IQzVornRequest* request, InstructionListener* listener) {
    static constexpr char failure[] = "Error detected in VornInstruction::ExecuteOperation().";
    if (!request) refuse(failure, "VornInstruction::ExecuteOperation(),request is null pointer.");
    return guardedStart(failure, [&] {
        // Null data forces the length to 0, whatever the caller passed: the frame is then just its
        // four header bytes and nothing is copied.
        return sendData(18, data, data ? length : 0, request, listener, 0, operation);
    });
}

uint8_t VornInstruction::SetDataByAddress(uint32_t address, const uint8_t* data, uint16_t length,
                                          IQzVornRequest* request, InstructionListener* listener) {
    static constexpr char failure[] = "Error detected in VornInstruction::SetDataByAddress().";
    if (!data) refuse(failure, "VornInstruction::SetDataByAddress(),data is null pointer.");
    if (length == 0)
        refuse(failure, "VornInstruction::SetDataByAddress(),dataLength is too short.");
    if (!request) refuse(failure, "VornInstruction::SetDataByAddress(),request is null pointer.");
    // Three bytes for address 0x00012345 give an 11-byte frame: 20, the id, 00 01 23 45, 00 03,
    // then the data.
    return guardedStart(failure,
                        [&] { return sendData(20, data, length, request, listener, address, 0); });
}

uint8_t VornInstruction::GetDataByAddress(uint32_t address, uint16_t length,
                                          IQzVornRequest* request, InstructionListener* listener) {
    static constexpr char failure[] = "Detected an error in VornInstruction::GetDataByAddress().";
    if (length == 0) refuse(failure, "VornInstruction::GetDataByAddress(),length is too short.");
    if (!request) refuse(failure, "VornInstruction::GetDataByAddress(),request is null pointer.");
    return guardedStart(failure, [&] {
        // Bytes 0 and 1 are left for sendFixed. Address 0x2000 and length 16 give 00 00 20 00 00
        // 10 in bytes 2 to 7.
        std::vector<uint8_t> frame(8, 0);
        putU32(frame, 2, address);
        putU16(frame, 6, length);
        sendFixed(19, frame, request, listener);
        return frame[1];
    });
}

uint8_t VornInstruction::GetAddressByParameterID(uint32_t parameterId, IQzVornRequest* request,
                                                 InstructionListener* listener) {
    static constexpr char failure[] =
        "Error detected in VornInstruction::GetAddressByParameterID()";
    if (!request) {
        refuse(failure, "VornInstruction::GetAddressByParameterID(),request is null pointer.");
    }
    return guardedStart(failure, [&] {
        // Two bytes for the command and id and four for the parameter number. The address comes
        // back as the data of the final positive reply.
        std::vector<uint8_t> frame(6, 0);
        putU32(frame, 2, parameterId);
        sendFixed(21, frame, request, listener);
        return frame[1];
    });
}

// Silences the listener but leaves the instruction running: a later answer still fills and
// completes the request and frees the slot. An id outside the table is ignored.
void VornInstruction::cancelCallback(uint8_t id) {
    if (id >= kSlots) return;
    // Waits for a listener call under way: the waiter that cancels may be gone once this returns.
    std::lock_guard calls(listenerLock_);
    // Where both locks are held, the listener lock is taken first and the table lock second, here
    // as in notifyInterim and removeRequest. The reverse order could deadlock.
    std::lock_guard guard(tableLock_);
    if (slots_[id].state == kActive) slots_[id].cancelled = true;
    // Covers the moment when removeRequest has already emptied the slot but has not yet called the
    // listener: the flag in the slot would come too late for that call.
    owedEndCall_[id] = nullptr;
}

com::Ptr<IQzVornRequest> VornInstruction::activeRequest(uint8_t id, bool* asynchronous,
                                                        uint8_t* opcode) {
    // The request is returned as a counted reference, so it outlives the lock and the slot. When
    // the id is not active the outputs stay untouched, and DataReceived relies on its opcode
    // remaining 0 then.
    std::lock_guard guard(tableLock_);
    if (id >= kSlots || slots_[id].state != kActive) return nullptr;
    *asynchronous = slots_[id].asynchronous;
    *opcode = slots_[id].opcode;
    return slots_[id].request;
}

void VornInstruction::notifyInterim(uint8_t id, int16_t code, IQzVornRequest* request) {
    // Held across the call itself, so that cancelCallback cannot return while the listener is
    // being used. The table lock covers only the lookup, which leaves the table open to other
    // threads during the call.
    std::lock_guard calls(listenerLock_);
    InstructionListener* listener = nullptr;
    {
        std::lock_guard guard(tableLock_);
        // A cancelled instruction's listener may be gone (a waiter that gave up): never called.
        if (slots_[id].state == kActive && !slots_[id].cancelled) listener = slots_[id].listener;
    }
    if (listener) listener->interimResponse(code, request);
}

// An asynchronous request is written through its base request, because its own setter would wait
// for a completion that comes later on this same path. A null request is passed over, as happens
// with an empty split part for an id that is not active.
void VornInstruction::storeStatus(IQzVornRequest* request, bool asynchronous, int32_t status) {
    if (!request) return;
    com::Ptr<IVornRequestControl> holder;
    if (asynchronous && control(request, holder)) {
        com::check(holder->baseRequest()->put_WnxStatus(status));
    } else {
        com::check(request->put_WnxStatus(status));
    }
}

// Appends to what the slot already holds, so the parts of a split answer are joined in the order
// of arrival. The offset skips the reply's header: 10 bytes with offset 2 add 8.
void VornInstruction::copyDataToBuffer(uint8_t id, const uint8_t* data, uint32_t length,
                                       uint32_t offset) {
    std::lock_guard guard(tableLock_);
    if (id >= kSlots)
        raise(E_INVALIDARG, "VornInstruction::copyDataToBuffer(), request ID is invalid.");
    Slot& slot = slots_[id];
    if (slot.state != kActive)
        raise(E_INVALIDARG,
              "VornInstruction::copyDataToBuffer(), request item state is incorrect.");
    // A reply with nothing behind its header does not mark a response, so the request's data is
    // then left as it was and not replaced by an empty array.
    if (length <= offset) return;
    slot.hasResponse = true;
    slot.response.insert(slot.response.end(), data + offset, data + length);
}

// Ends an instruction: takes it out of the table, writes data, response code and status to the
// request, calls the waiting listener and completes the request last. Answers, aborts and session
// closure all come through here.
void VornInstruction::removeRequest(uint8_t id, uint16_t code) {
    Slot slot;
    {
        std::lock_guard guard(tableLock_);
        if (id >= kSlots || slots_[id].state != kActive)
            raise(E_FAIL, "Error trying to remove an unreserved request.");
        // The slot is emptied under the lock, so when an answer and an abort meet, one of them
        // takes the request and the other raises.
        slot = std::move(slots_[id]);
        slots_[id] = Slot{};
        // The end call is kept apart from the slot, which is free from here on. cancelCallback can
        // still withdraw it until the listener is actually called.
        owedEndCall_[id] = slot.cancelled ? nullptr : slot.listener;
        --inUse_;
        win::setEvent(freeSlot_);
    }
    // The slot is free; its request is completed outside the table lock, so that its sinks and
    // listener may start further instructions.
    IQzVornRequest* request = slot.request.get();
    com::Ptr<IVornRequestControl> holder;
    IVornRequestControl* requestControl = control(request, holder);
    // Run on the failing path too: whoever waits for the completion would otherwise stay blocked
    // on a request that no longer has a slot.
    auto finish = [&] {
        if (requestControl) requestControl->setCompletion();
    };
    try {
        com::Ptr<IQzRequest> target(request);
        // The request's own setters would wait for the completion that this method gives only at
        // the end, so an asynchronous request is written through its base.
        if (slot.asynchronous && requestControl) target = requestControl->baseRequest();
        if (slot.hasResponse) {
            com::check(target->put_ReqDataLength(static_cast<int32_t>(slot.response.size())));
            com::Variant bytes =
                byteArray(slot.response.data(), static_cast<uint32_t>(slot.response.size()));
            com::check(target->put_ReqData(bytes.get()));
        }
        com::Ptr<IQzVornRequestData> record = slot.request.as<IQzVornRequestData>();
        if (!record)
            raise(E_INVALIDARG, "VornInstruction::removeRequest(), no IQzVornData interface.");
        // The record is written back as a whole, so it is read first and only the response code is
        // changed. The copy's data is cleared before the result is checked, so that a failed write
        // does not leak it.
        tagQzVornRequestDataStruct fields{};
        VariantInit(&fields.data);
        com::check(record->get_VornData(&fields));
        fields.ResponseCode = code;
        const HRESULT written = record->put_VornData(&fields);
        VariantClear(&fields.data);
        com::check(written);
        // Code 0 alone means success; an abort or a negative reply passes its own code and ends as
        // REQUEST_FAIL.
        const tagRequestStatusEnum status = code == 0 ? REQUEST_SUCCESS : REQUEST_FAIL;
        com::check(target->put_ReqStatus(status));
        // Fired after data, response code and status have been stored, so a sink that reads the
        // request finds the finished result.
        if (requestControl) requestControl->fireRequestStatus(status);
    } catch (...) {
        {
            std::lock_guard guard(tableLock_);
            owedEndCall_[id] = nullptr;  // a request that could not take its result calls nobody
        }
        finish();
        throw;
    }
    {
        std::lock_guard calls(listenerLock_);
        InstructionListener* listener = nullptr;
        {
            std::lock_guard guard(tableLock_);
            // Taking the pointer out under the lock makes the end call happen at most once, and
            // finds null if the waiter cancelled in the meantime.
            listener = std::exchange(owedEndCall_[id], nullptr);
        }
        if (listener) {
            // A listener that throws is reported and then ignored: the request already has its
            // result, and it must still be completed below.
            try {
                listener->instructionFinished(request);
            } catch (...) {
                Messaging(kMsgInstructionError, 0, 1,
                          "Error detected in VornInstruction::removeRequest(). Unable to issue "
                          "callback to client.");
            }
        }
    }
    finish();
}

// Looks at the slots one by one and lets go of the table lock in between, because removeRequest
// takes it itself and its sinks may call back into this layer. If an answer ends a slot between
// the look and the removal, the resulting raise is dropped below.
void VornInstruction::cancelAll(uint16_t code) {
    for (uint32_t id = 0; id < kSlots; ++id) {
        bool active = false;
        {
            std::lock_guard guard(tableLock_);
            active = slots_[id].state == kActive;
        }
        if (!active) continue;
        try {
            removeRequest(static_cast<uint8_t>(id), code);
        } catch (...) {
            // One request that cannot take its result must not keep the others outstanding.
        }
    }
}

void VornInstruction::sessionClosed() {
    // Reported on the thread of a start of this layer, under its call lock (the start's send
    // failed and the session below closed): the start handles it once it has left the lock,
    // because aborting fires status sinks that may start new instructions on this layer.
    if (starter_.load() == std::this_thread::get_id()) {
        closedInStart_ = true;
        return;
    }
    cancelAll(kAborted);
    if (listener_) listener_->sessionClosed();
}

// Takes one message from the session; the first byte tells its kind. 0 and 2 are interim replies
// and leave the slot active, 1 and 3 are final and free it. 32 is a part of a split answer and 16,
// 18 or 19 its last part. Errors are reported as a message and raised again to the session.
void VornInstruction::DataReceived(const uint8_t* data, uint16_t length, uint32_t timestamp,
                                   int32_t status) {
    try {
        kernel::guardRoutine("VornInstruction::DataReceived", [&] {
            // Stored before the checks, so the status of a message that is refused below is kept
            // as well.
            lastStatus_ = status;
            if (!data) raise(E_INVALIDARG, "VornInstruction::DataReceived(),data is null pointer.");
            if (length < 2)
                raise(E_INVALIDARG, "VornInstruction::DataReceived(),dataLength is too short.");
            const double when = static_cast<double>(timestamp);
            // The opcode stays 0 when the id is not outstanding. The final replies below use this
            // to tell such a message from a real answer.
            bool asynchronous = false;
            uint8_t opcode = 0;
            switch (data[0]) {
                case 0: {
                    const uint8_t id = data[1];
                    com::Ptr<IQzVornRequest> request =
                        activeRequest(id, &asynchronous, &opcode);
                    if (!request) return;  // not outstanding: ignored
                    // The two header bytes are left out: a message of 6 bytes gives a payload of
                    // 4, one of 2 bytes an empty array.
                    com::Variant payload = byteArray(data + 2, length - 2u);
                    com::Ptr<IVornRequestControl> holder;
                    IVornRequestControl* requestControl = control(request.get(), holder);
                    // An asynchronous request has no waiting listener to notify, and its data goes
                    // in through the base request, whose setters do not wait for the completion.
                    if (asynchronous && requestControl) {
                        com::Ptr<IQzRequest> base = requestControl->baseRequest();
                        com::check(base->put_ReqData(payload.get()));
                        com::check(base->put_WnxStatus(status));
                    } else {
                        com::check(request->put_ReqData(payload.get()));
                        com::check(request->put_WnxStatus(status));
                        notifyInterim(id, 0, request.get());
                    }
                    if (requestControl) requestControl->fireInterimResponse(0, when, payload.get());
                    Messaging(1, status, 2,
                              "VornInstruction::DataReceived() got interim positive reply.");
                    return;
                }
                case 1: {
                    const uint8_t id = data[1];
                    com::Ptr<IQzVornRequest> request =
                        activeRequest(id, &asynchronous, &opcode);
                    // These commands return data, which is collected in the slot. For 17 and 20,
                    // which write, reply bytes go to the event below but not into the request's
                    // data. An id that is not active has opcode 0 and raises, where an interim
                    // reply would be ignored.
                    if (opcode == 16 || opcode == 18 || opcode == 19 || opcode == 21) {
                        copyDataToBuffer(id, data, length, 2);
                    } else if (opcode != 17 && opcode != 20) {
                        raise(E_UNEXPECTED, "VornInstruction::DataReceived(),wrong command bytes");
                    }
                    // Holds the bytes of this message alone. The request itself later receives the
                    // slot's whole buffer, including split parts that came before.
                    com::Variant payload = byteArray(data + 2, length - 2u);
                    com::Ptr<IVornRequestControl> holder;
                    if (control(request.get(), holder))
                        holder->fireFinalResponse(0, when, payload.get());
                    Messaging(1, status, 2,
                              "VornInstruction::DataReceived(),                                  "
                              "       received final positive reply.");
                    // Must come before removeRequest, which completes the request: readers
                    // released by that should find the status in place.
                    storeStatus(request.get(), asynchronous, status);
                    removeRequest(id, 0);
                    return;
                }
                case 2: {
                    if (length < 4) return;  // too short to hold a code: ignored
                    const uint8_t id = data[1];
                    com::Ptr<IQzVornRequest> request =
                        activeRequest(id, &asynchronous, &opcode);
                    if (!request) return;
                    // Most significant byte first, and signed for the interim event: the bytes
                    // 0x80 0x05 give -32763.
                    const auto code = static_cast<int16_t>(data[2] << 8 | data[3]);
                    com::Ptr<IVornRequestControl> holder;
                    IVornRequestControl* requestControl = control(request.get(), holder);
                    if (asynchronous && requestControl) {
                        com::check(requestControl->baseRequest()->put_WnxStatus(status));
                    } else {
                        com::check(request->put_WnxStatus(status));
                        // Wakes a synchronous waiter, so that a negative interim reply also
                        // prolongs its wait.
                        notifyInterim(id, code, request.get());
                    }
                    if (requestControl)
                        requestControl->fireInterimResponse(code, when, com::Variant().get());
                    Messaging(1, status, 2,
                              "VornInstruction::DataReceived() got interim negative reply.");
                    return;
                }
                case 3: {
                    // A final reply too short for its code raises, while the interim form above is
                    // dropped: the instruction ends with this message, so the loss must not pass
                    // unnoticed.
                    if (length < 4) {
                        raise(E_INVALIDARG,
                              "VornInstruction::DataReceived(),dataLength is too short for "
                              "negative reply final.");
                    }
                    const uint8_t id = data[1];
                    com::Ptr<IQzVornRequest> request =
                        activeRequest(id, &asynchronous, &opcode);
                    const auto code = static_cast<uint16_t>(data[2] << 8 | data[3]);
                    // For the two parameter commands the bytes behind the code are kept as the
                    // request's data although it fails; a reply of 9 bytes leaves 5. For 18 to 21
                    // such bytes are not stored.
                    if (opcode == 16 || opcode == 17) {
                        copyDataToBuffer(id, data, length, 4);
                    } else if (opcode < 18 || opcode > 21) {
                        raise(E_UNEXPECTED, "VornInstruction::DataReceived(),wrong command bytes");
                    }
                    com::Ptr<IVornRequestControl> holder;
                    // The event carries the code and an empty value; data that came with a
                    // negative reply is found on the request only.
                    if (control(request.get(), holder))
                        holder->fireFinalResponse(static_cast<int16_t>(code), when,
                                                  com::Variant().get());
                    Messaging(1, status, 2,
                              "VornInstruction::DataReceived() got final negative reply.");
                    storeStatus(request.get(), asynchronous, status);
                    removeRequest(id, code);
                    return;
                }
                case 16:
                case 18:
                case 19: {
                    const uint8_t id = data[1];
                    com::Ptr<IQzVornRequest> request =
                        activeRequest(id, &asynchronous, &opcode);
                    // Adds the last piece to the parts collected before: two parts of 100 bytes
                    // and a last one of 20 make a response of 220. It raises when the id is not
                    // active, so the steps below have a request to work on.
                    copyDataToBuffer(id, data, length, 2);
                    Messaging(1, status, 2,
                              "VornInstruction::DataReceived() last one for split message.");
                    storeStatus(request.get(), asynchronous, status);
                    removeRequest(id, 0);
                    return;
                }
                case 32: {
                    if (length < 3)
                        raise(E_INVALIDARG,
                              "VornInstruction::DataReceived(),dataLength is too short.");
                    // In this kind of message the id is the third byte and the data starts at
                    // index 3; the second byte is not looked at.
                    const uint8_t id = data[2];
                    com::Ptr<IQzVornRequest> request =
                        activeRequest(id, &asynchronous, &opcode);
                    if (length > 3) {
                        copyDataToBuffer(id, data, length, 3);
                        Messaging(1, status, 2,
                                  "VornInstruction::DataReceived() got split message.");
                    } else {
                        Messaging(
                            1, status, 2,
                            "VornInstruction::DataReceived() got split message with 0 length.");
                    }
                    // The slot is not removed here: the request stays outstanding until the last
                    // part or a final reply arrives.
                    storeStatus(request.get(), asynchronous, status);
                    return;
                }
                default:
                    raise(E_UNEXPECTED,
                          "VornInstruction::DataReceived(), command byte unrecognized or should "
                          "not be here.");
            }
        });
    } catch (...) {
        Messaging(kMsgInstructionError, status, 1,
                  "Error detected in VornInstruction::DataReceived().");
        throw;
    }
}

}  // namespace brastle
