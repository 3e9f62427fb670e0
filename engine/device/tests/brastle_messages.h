// BrastleMessages: records the messages device control posts (originator 2) as the process's
// message manager delivers them, for as long as the object lives. Delivery is asynchronous:
// waitFor hands over once the wanted number has arrived.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/connection_point.h"
#include "com/object.h"
#include "kernel/msg.h"
#include "kernel/msg_manager.h"
#include "kernel/msg_params.h"

namespace brastle::testing {

// Subscribes to the message manager and keeps what device control posts. BrastleMessages advises
// its sink on the manager's connection point; Invoke then turns each delivered message into a
// Received and, under lock_, appends it if the originator fits. The waiting methods block the
// calling thread on changed_ until the list satisfies them. They have no timeout, so a message
// that never comes hangs the test, and nothing is ever removed, so counts run from the sink's
// creation.
class MessageSink : public com::Object<MessageSink, _IQzMsgReceiverEvent> {
  public:
    struct Received {
        int32_t identifier = 0;
        std::string text;
        std::vector<std::string> parameters;
    };

    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        if (id != kernel::DISPID_ReceiveMessage) return S_OK;
        // A DISPPARAMS holds its arguments last first, so index 0 is the event's last argument,
        // taken here as the message.
        com::Ptr<IQzMsg> message = com::Ptr<IDispatch>(params->rgvarg[0].pdispVal).as<IQzMsg>();
        int32_t originator = 0;
        Received r;
        message->get_Originator(&originator);
        message->get_Identifier(&r.identifier);
        com::Bstr text;
        message->get_ProgrammerText(text.out());
        r.text = text.ansi();
        com::Ptr<IQzMsgParams> parameters;
        message->get_Parameters(parameters.put());
        int32_t count = 0;
        if (parameters) parameters->get_Count(&count);
        // Items count from 1. A parameter that cannot be fetched still adds an empty name, so
        // positions in the list match the message's.
        for (int32_t i = 1; i <= count; ++i) {
            com::Ptr<IQzMsgParam> parameter;
            parameters->get_Item(i, parameter.put());
            com::Bstr name;
            if (parameter) parameter->get_Name(name.out());
            r.parameters.push_back(name.ansi());
        }
        // Taken only after the calls into the message are done, so none of them runs under the
        // lock a waiting test needs.
        std::lock_guard guard(lock_);
        if (originator == 2) received_.push_back(r);
        changed_.notify_all();
        return S_OK;
    }
    std::vector<Received> waitFor(std::size_t count) {
        std::unique_lock guard(lock_);
        // More may have arrived than asked for, so the copy returned can be longer than `count`.
        changed_.wait(guard, [&] { return received_.size() >= count; });
        return received_;
    }
    // Returns once a message with `identifier` has arrived, whatever came before it.
    void waitForIdentifier(int32_t identifier) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] {
            return std::any_of(received_.begin(), received_.end(),
                               [&](const Received& r) { return r.identifier == identifier; });
        });
    }
    std::vector<int32_t> identifiers(std::size_t count) {
        std::vector<int32_t> ids;
        for (const Received& r : waitFor(count)) ids.push_back(r.identifier);
        return ids;
    }

  protected:
    ~MessageSink() = default;

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Received> received_;
};

class BrastleMessages {
  public:
    BrastleMessages() {
        com::create<IQzMsgManager>("Halvard.MsgManager")
            .as<IConnectionPointContainer>()
            ->FindConnectionPoint(iidOf<_IQzMsgReceiverEvent>(), point_.put());
        // Without a connection point nothing is recorded and any wait for a message would block.
        if (point_) point_->Advise(sink->controllingUnknown(), &cookie_);
    }
    ~BrastleMessages() {
        if (point_) point_->Unadvise(cookie_);
    }
    BrastleMessages(const BrastleMessages&) = delete;
    BrastleMessages& operator=(const BrastleMessages&) = delete;

    com::Ptr<MessageSink> sink = com::make<MessageSink>();

  private:
    com::Ptr<IConnectionPoint> point_;
    uint32_t cookie_ = 0;
};

}  // namespace brastle::testing
