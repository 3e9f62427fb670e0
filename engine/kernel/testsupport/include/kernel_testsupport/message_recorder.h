// A receiver advised on the process's message manager ("Halvard.MsgManager") for the life of
// the recorder: it adds no filters, so it takes every message posted meanwhile, and records
// what each message carried when it arrived. Tests of components check their posts with it.
//
// Messages arrive on the manager's delivery thread; waitFor(n) blocks until n have arrived
// (a test that expects a message and gets none hangs until the test's time-out). Failures to
// reach the manager are thrown as com::ComError.
//
// A recorder may keep only the messages of one originator, and may keep a parameter that holds
// an object by its name alone: a kept object lives as long as the recorder, which can be past
// what the test tears down before it (a device whose library double is gone).
//
// A recorder answers nothing unless told to: after respond(r), every request and diagnostic
// message it keeps gets Response r before the sender's ProcessMessage returns.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/connection_point.h"
#include "com/object.h"
#include "com/variant.h"
#include "kernel/msg.h"
#include "kernel/msg_manager.h"
#include "kernel/msg_params.h"

namespace kernel::testsupport {

// What a message carried.
struct SeenMessage {
    int32_t identifier = 0, group = 0, originator = 0, synchronous = 0;
    MsgTypeEnum type{};
    std::string text;
    bool hasParameters = false;  // whether a parameter collection was set
    std::vector<std::pair<std::string, com::Variant>> parameters;
    // Diagnostic messages (requestType also of request messages).
    std::string fileName, signature;
    int32_t line = 0;
    MsgSeverityTypeEnum severity{};
    MsgRequestTypeEnum requestType{};
    // Progress messages.
    int32_t processed = 0, total = 0;
    MsgProgressTypeEnum progressType{};

    std::vector<std::string> parameterNames() const {
        std::vector<std::string> names;
        for (const auto& parameter : parameters) names.push_back(parameter.first);
        return names;
    }
};

struct RecorderOptions {
    int32_t originator = -1;  // -1: every originator
    bool keepObjects = true;  // false: a VT_DISPATCH or VT_UNKNOWN value is kept empty
};

class MessageRecorder {
  public:
    explicit MessageRecorder(RecorderOptions options = {}) : sink_(com::make<Sink>(options)) {
        com::Ptr<IQzMsgManager> manager = com::create<IQzMsgManager>("Halvard.MsgManager");
        com::check(manager.as<IConnectionPointContainer>()->FindConnectionPoint(
            iidOf<_IQzMsgReceiverEvent>(), point_.put()));
        com::check(point_->Advise(sink_->controllingUnknown(), &cookie_));
    }
    ~MessageRecorder() { point_->Unadvise(cookie_); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    // The first `count` messages (at least), once they have arrived.
    std::vector<SeenMessage> waitFor(std::size_t count) {
        return sink_->waitUntil(
            [&](const std::vector<SeenMessage>& seen) { return seen.size() >= count; });
    }
    // All messages so far, once one with `identifier` is among them.
    std::vector<SeenMessage> waitForIdentifier(int32_t identifier) {
        return sink_->waitUntil([&](const std::vector<SeenMessage>& seen) {
            return std::any_of(seen.begin(), seen.end(),
                               [&](const SeenMessage& s) { return s.identifier == identifier; });
        });
    }
    // The answer given to the requests and diagnostics that arrive from now on.
    void respond(MsgReturnTypeEnum response) { sink_->respond(response); }

    // The identifiers of the first `count` messages (at least), once they have arrived.
    std::vector<int32_t> identifiers(std::size_t count) {
        std::vector<int32_t> ids;
        for (const SeenMessage& s : waitFor(count)) ids.push_back(s.identifier);
        return ids;
    }

  private:
    class Sink : public com::Object<Sink, _IQzMsgReceiverEvent> {
      public:
        explicit Sink(RecorderOptions options) : options_(options) {}
        HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                       uint32_t*) override {
            if (id == DISPID_AssignFilters) return S_OK;
            if (id != DISPID_ReceiveMessage || !params || params->cArgs != 1)
                return DISP_E_MEMBERNOTFOUND;
            com::Ptr<IQzMsg> msg = com::Ptr<IDispatch>(params->rgvarg[0].pdispVal).as<IQzMsg>();
            SeenMessage seen = read(msg);
            if (options_.originator != -1 && seen.originator != options_.originator) return S_OK;
            const int32_t response = response_.load();
            if (response != kNoResponse &&
                (seen.type == MTYPE_REQUEST || seen.type == MTYPE_DIAGNOSTIC))
                msg->put_Response(MsgReturnTypeEnum(response));
            if (!options_.keepObjects) {
                for (auto& parameter : seen.parameters) {
                    if (parameter.second.vt() == VT_DISPATCH || parameter.second.vt() == VT_UNKNOWN)
                        parameter.second = com::Variant();
                }
            }
            std::lock_guard guard(lock_);
            seen_.push_back(std::move(seen));
            arrived_.notify_all();
            return S_OK;
        }
        void respond(MsgReturnTypeEnum response) { response_.store(response); }
        template <class Done>
        std::vector<SeenMessage> waitUntil(Done done) {
            std::unique_lock guard(lock_);
            arrived_.wait(guard, [&] { return done(seen_); });
            return seen_;
        }

      protected:
        ~Sink() = default;

      private:
        static SeenMessage read(const com::Ptr<IQzMsg>& msg) {
            SeenMessage s;
            msg->get_Identifier(&s.identifier);
            msg->get_Group(&s.group);
            msg->get_Originator(&s.originator);
            msg->get_Synchronous(&s.synchronous);
            msg->get_MessageType(&s.type);
            com::Bstr text;
            msg->get_ProgrammerText(text.out());
            s.text = text.ansi();
            com::Ptr<IQzMsgParams> params;
            if (msg->get_Parameters(params.put()) == S_OK && params) {
                s.hasParameters = true;
                int32_t count = 0;
                params->get_Count(&count);
                for (int32_t i = 1; i <= count; ++i) {
                    com::Ptr<IQzMsgParam> param;
                    com::Bstr name;
                    com::Variant value;
                    params->get_Item(i, param.put());
                    param->get_Name(name.out());
                    param->get_Value(value.out());
                    s.parameters.emplace_back(name.ansi(), std::move(value));
                }
            }
            if (com::Ptr<IQzRequestMsg> request = msg.as<IQzRequestMsg>())
                request->get_RequestType(&s.requestType);
            if (com::Ptr<IQzDiagnosticMsg> diagnostic = msg.as<IQzDiagnosticMsg>()) {
                com::Bstr file, signature;
                diagnostic->get_FileName(file.out());
                diagnostic->get_FunctionSignature(signature.out());
                diagnostic->get_LineNumber(&s.line);
                diagnostic->get_Severity(&s.severity);
                diagnostic->get_RequestType(&s.requestType);
                s.fileName = file.ansi();
                s.signature = signature.ansi();
            }
            if (com::Ptr<IQzProgressMsg> progress = msg.as<IQzProgressMsg>()) {
                progress->get_ElementsProcessed(&s.processed);
                progress->get_TotalNumberOfElements(&s.total);
                progress->get_ProgressType(&s.progressType);
            }
            return s;
        }

        // What stands for "answer nothing": no answer of the message services has this value.
        static constexpr int32_t kNoResponse = 0;

        const RecorderOptions options_;
        std::atomic<int32_t> response_{kNoResponse};
        std::mutex lock_;
        std::condition_variable arrived_;
        std::vector<SeenMessage> seen_;
    };

    com::Ptr<Sink> sink_;
    com::Ptr<IConnectionPoint> point_;
    uint32_t cookie_ = 0;
};

}  // namespace kernel::testsupport
