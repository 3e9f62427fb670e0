// What the tests of the instruction and session layers share: byte arrays, a sink of a Vorn
// request's three event sources, and a scripted session that records the instruction frames
// handed to it.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "com/connection_point.h"
#include "com/object.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "com_failure.h"
#include "device/vorn_request.h"
#include "session_service.h"
#include "vorn_instruction.h"

namespace brastle::testing {

using Bytes = std::vector<uint8_t>;

inline com::Variant byteArray(const Bytes& values) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(values.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::copy(values.begin(), values.end(), static_cast<uint8_t*>(data));
    SafeArrayUnaccessData(array);
    return com::Variant::fromArray(array);
}

inline Bytes bytesOf(const VARIANT& value) {
    if (value.vt != (VT_ARRAY | VT_UI1) || !value.parray) return {};
    const uint32_t count = value.parray->rgsabound[0].cElements;
    const auto* data = static_cast<const uint8_t*>(value.parray->pvData);
    return Bytes(data, data + count);
}

// Advises `sink` to the three event sources of a Vorn request.
inline void adviseToAllSources(IUnknown* request, IUnknown* sink) {
    com::Ptr<IConnectionPointContainer> container =
        com::Ptr<IUnknown>(request).as<IConnectionPointContainer>();
    for (const IID& iid : {iidOf<_IQzVornInterimResponseEvent>(),
                           iidOf<_IQzVornFinalResponseEvent>(), iidOf<_IQzRequestStatusEvent>()}) {
        com::Ptr<IConnectionPoint> point;
        container->FindConnectionPoint(iid, point.put());
        uint32_t cookie = 0;
        point->Advise(sink, &cookie);
    }
}

// Records every event of the request it is advised to: (DISPID, code or status, data).
class VornEventSink : public com::Object<VornEventSink, _IQzVornInterimResponseEvent,
                                         _IQzVornFinalResponseEvent, _IQzRequestStatusEvent> {
  public:
    struct Event {
        DISPID id;
        int32_t value;  // the response code (VT_I2) or the status (VT_I4)
        Bytes data;
        bool operator==(const Event&) const = default;
    };
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        Event e{id, 0, {}};
        if (params->cArgs == 3) {  // code, time stamp, data (in reverse order in rgvarg)
            e.value = params->rgvarg[2].iVal;
            e.data = bytesOf(params->rgvarg[0]);
            e.id = id == 1 ? kInterim : id;
        } else if (params->cArgs == 1) {
            e.value = params->rgvarg[0].lVal;
            e.id = kStatus;
        }
        {
            std::lock_guard guard(lock_);
            events_.push_back(e);
        }
        arrived_.notify_all();
        return S_OK;
    }
    std::vector<Event> events() {
        std::lock_guard guard(lock_);
        return events_;
    }
    // The events once `count` have arrived. An asynchronous request's readers stop waiting as
    // soon as its status leaves "processing", which is set just before its last status event
    // is fired on the session's thread: a reader may return before that event. The limit
    // only keeps a lost event from hanging the test.
    std::vector<Event> eventsOnceThere(std::size_t count) {
        std::unique_lock guard(lock_);
        arrived_.wait_for(guard, std::chrono::seconds(30), [&] { return events_.size() >= count; });
        return events_;
    }
    // Advises this sink to all three sources of `request`.
    void adviseTo(IUnknown* request) { adviseToAllSources(request, controllingUnknown()); }
    // Names of the sources in the events: the interim event's DISPID is 1 like RequestStatus's.
    static constexpr DISPID kInterim = -1;
    static constexpr DISPID kStatus = -2;

  protected:
    ~VornEventSink() = default;

  private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Event> events_;
};

// The session below the instruction layer: records each frame; `failSends` raises instead,
// first telling `closedBySendFailure` (when set) that the session closed, as a lost link does
// on the sending thread.
class ScriptedSession : public SessionService {
  public:
    ScriptedSession() : SessionService(nullptr) {}
    void open(const uint8_t*, uint32_t, uint8_t, uint8_t) override {}
    void getRemoteContext(uint8_t*, uint32_t, uint32_t*) override {}
    void close(int16_t) override {}
    void sendGuaranteed(const uint8_t* data, uint32_t length) override {
        if (failSends) {
            if (closedBySendFailure) closedBySendFailure->sessionClosed();
            throw com::ComError(E_FAIL);
        }
        std::lock_guard guard(lock_);
        frames_.emplace_back(data, data + length);
    }
    uint32_t getMaxDataSize() const override { return 1768; }
    std::vector<Bytes> frames() {
        std::lock_guard guard(lock_);
        return frames_;
    }
    bool failSends = false;
    SessionListener* closedBySendFailure = nullptr;

  private:
    std::mutex lock_;
    std::vector<Bytes> frames_;
};

// Counts the instruction layer's upward calls.
class CountingListener : public InstructionListener {
  public:
    void instructionFinished(IQzVornRequest*) override { ++finished; }
    void sessionClosed() override { ++closed; }
    void interimResponse(int16_t, IQzVornRequest*) override { ++interims; }
    std::atomic<int> finished{0}, closed{0}, interims{0};
};

// Connects `sink` to a request's status event.
inline void adviseStatusSink(IUnknown* request, IUnknown* sink) {
    com::Ptr<IConnectionPoint> point;
    com::Ptr<IUnknown>(request).as<IConnectionPointContainer>()->FindConnectionPoint(
        iidOf<_IQzRequestStatusEvent>(), point.put());
    uint32_t cookie = 0;
    point->Advise(sink, &cookie);
}

// On a request's first report of failure, starts a retry of it (through the layer or the
// device) on the reporting thread, as a client's status sink may, and keeps how the retry's
// start ended.
class RetryOnFailure : public com::Object<RetryOnFailure, _IQzRequestStatusEvent> {
  public:
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        if (params->cArgs == 1 && params->rgvarg[0].lVal == REQUEST_FAIL && !tried && retry) {
            tried = true;
            retried = failureOf(retry);
        }
        return S_OK;
    }
    void adviseTo(IUnknown* request) { adviseStatusSink(request, controllingUnknown()); }
    std::function<void()> retry;
    bool tried = false;
    Failure retried;

  protected:
    ~RetryOnFailure() = default;
};

}  // namespace brastle::testing
