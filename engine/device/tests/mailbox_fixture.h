// What the mailbox tests share: a WnxDevice on the library doubles, attached to its link, and a
// sink that records the receive mailbox's events.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "com/connection_point.h"
#include "com/object.h"
#include "com/safearray.h"
#include "device/mailboxes.h"
#include "device_testsupport/recording_link_api.h"
#include "wnx_device_fixture.h"

namespace brastle::testing {

// Records ReceiveMailboxMessage events; a failing sink answers E_FAIL after recording.
class ReceiveSink : public com::Object<ReceiveSink, _IQzReceiveMailboxEvent> {
  public:
    struct Event {
        std::vector<uint8_t> header;
        std::vector<uint8_t> data;
        uint32_t timeStamp = 0;
        VARTYPE dataType = VT_EMPTY;
    };

    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        if (id != device::DISPID_ReceiveMailboxMessage || params->cArgs != 3) return E_INVALIDARG;
        Event e;
        e.timeStamp = params->rgvarg[0].ulVal;
        e.dataType = params->rgvarg[1].vt;
        e.data = bytes(params->rgvarg[1]);
        e.header = bytes(params->rgvarg[2]);
        std::lock_guard guard(lock_);
        events_.push_back(e);
        order_.push_back(name);
        arrived_.notify_all();
        return failing ? E_FAIL : S_OK;
    }
    std::vector<Event> events() {
        std::lock_guard guard(lock_);
        return events_;
    }
    // Waits until `count` events have arrived; all of them.
    std::vector<Event> waitFor(size_t count) {
        std::unique_lock guard(lock_);
        arrived_.wait(guard, [&] { return events_.size() >= count; });
        return events_;
    }

    std::string name;
    bool failing = false;
    // Shared between sinks to see the order they were called in.
    static inline std::mutex lock_;
    static inline std::condition_variable_any arrived_;
    static inline std::vector<std::string> order_;

  protected:
    ~ReceiveSink() = default;

  private:
    static std::vector<uint8_t> bytes(const VARIANT& value) {
        if (value.vt != (VT_ARRAY | VT_UI1) || !value.parray) return {};
        const uint32_t count = value.parray->rgsabound[0].cElements;
        const auto* data = static_cast<const uint8_t*>(value.parray->pvData);
        return std::vector<uint8_t>(data, data + count);
    }
    std::vector<Event> events_;
};

// Advises a new sink named `name` on the mailbox's event connection point.
inline com::Ptr<ReceiveSink> adviseSink(IQzReceiveMailbox* mailbox, const std::string& name,
                                        bool failing = false) {
    auto sink = com::make<ReceiveSink>();
    sink->name = name;
    sink->failing = failing;
    com::Ptr<IConnectionPoint> point;
    com::Ptr<IQzReceiveMailbox>(mailbox).as<IConnectionPointContainer>()->FindConnectionPoint(
        iidOf<_IQzReceiveMailboxEvent>(), point.put());
    uint32_t cookie = 0;
    EXPECT_EQ(point->Advise(sink->controllingUnknown(), &cookie), S_OK);
    return sink;
}

class MailboxFixture : public WnxDeviceFixture {
  protected:
    // A device attached to its link through latOpen.
    com::Ptr<CWnxDevice> attached(const std::string& xml = j1939Configuration("1")) {
        auto d = device();
        EXPECT_EQ(d->latOpen(com::Bstr(xml)), S_OK) << errorText();
        return d;
    }
    com::Ptr<IQzReceiveMailbox> receiver(const com::Ptr<CWnxDevice>& d, int32_t stamps = 1) {
        com::Ptr<IQzReceiveMailbox> mailbox;
        EXPECT_EQ(d->createReceiveMailbox(stamps, mailbox.put()), S_OK) << errorText();
        return mailbox;
    }
    com::Ptr<IQzTransmitMailbox> transmitter(const com::Ptr<CWnxDevice>& d) {
        com::Ptr<IQzTransmitMailbox> mailbox;
        EXPECT_EQ(d->createTransmitMailbox(mailbox.put()), S_OK) << errorText();
        return mailbox;
    }

    RecordingLinkApi link_;
    LinkApiOverride linkOverride_{link_};
};

// The text of the thread's error information as raised (the first record of its chain), or "".
inline std::string raisedText() {
    const auto error = testsupport::takeThreadError();
    return error.chain.empty() ? error.description : error.chain.front().description;
}

// A J1939 header value: source, PDU specific, PDU format, priority 6.
inline uint32_t j1939Header(uint8_t source, uint8_t specific, uint8_t format) {
    return uint32_t(source) | uint32_t(specific) << 8 | uint32_t(format) << 16 | 0x18u << 24;
}

}  // namespace brastle::testing
