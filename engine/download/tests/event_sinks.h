// A component with the download events' connection point, and sinks that record what each
// event hands them.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/connection_point.h"
#include "com/object.h"
#include "com/variant.h"
#include "download/cal_download_events.h"
#include "download/ui_feedback.h"

namespace download::test {

class EventSource : public com::Object<EventSource, com::ConnectionPoints<_ICalDownloadEvents>> {
  public:
    com::ConnectionPoint& point() { return connectionPoint<_ICalDownloadEvents>(); }
    uint32_t advise(IUnknown* sink) {
        uint32_t cookie = 0;
        EXPECT_EQ(point().Advise(sink, &cookie), S_OK);
        return cookie;
    }

  protected:
    ~EventSource() = default;
};

struct EventCall {
    DISPID dispid;
    std::vector<VARTYPE> types;  // as handed over, element 0 first
    std::string text;            // OnMessageUpdate's text or OnDisplayDialog's message
    BSTR textPointer = nullptr;  // to tell a copy from the caller's own
    std::string caption;
    int32_t number = 0;       // the percentage or the dialog type
    int32_t answerSeen = -1;  // VT_I4 answer found on entry, -1 for none
};

class RecordingEventSink : public com::Object<RecordingEventSink, _ICalDownloadEvents> {
  public:
    HRESULT Invoke(DISPID dispid, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, uint32_t*) override {
        EventCall call{dispid, {}, {}, nullptr, {}, 0, -1};
        VARIANT* args = params->rgvarg;
        for (uint32_t i = 0; i < params->cArgs; ++i) call.types.push_back(args[i].vt);
        if (dispid == DISPID_OnMessageUpdate && args[0].vt == VT_BSTR) {
            call.text = com::bstrToAnsi(args[0].bstrVal);
            call.textPointer = args[0].bstrVal;
        } else if (dispid == DISPID_OnPercentageUpdate) {
            call.number = args[0].lVal;
        } else if (dispid == DISPID_OnDisplayDialog && params->cArgs == 4) {
            VARIANT* answer = args[0].pvarVal;
            if (answer->vt == VT_I4) call.answerSeen = answer->lVal;
            call.number = args[1].lVal;
            call.caption = com::bstrToAnsi(args[2].bstrVal);
            call.text = com::bstrToAnsi(args[3].bstrVal);
            if (answerToGive >= 0) {
                VariantClear(answer);
                answer->vt = VT_I4;
                answer->lVal = answerToGive;
            }
        }
        {
            std::lock_guard guard(lock);
            calls.push_back(call);
        }
        if (result) {
            result->vt = VT_ERROR;
            result->scode = resultCode;
        }
        if (during) during();
        return S_OK;
    }

    size_t callCount() {
        std::lock_guard guard(lock);
        return calls.size();
    }

    int32_t answerToGive = -1;
    SCODE resultCode = S_OK;
    std::function<void()> during;  // run inside each call, after recording it
    std::mutex lock;
    std::vector<EventCall> calls;

  protected:
    ~RecordingEventSink() = default;
};

// A feedback object whose events reach a recording sink, for a fixture to derive from; what
// the sink was handed: the percentages, the status texts and the dialogs' messages, in order.
class RecordedFeedback {
  protected:
    RecordedFeedback() { source->advise(sink->controllingUnknown()); }

    std::vector<int32_t> percentages() const {
        std::vector<int32_t> shown;
        for (const auto& call : sink->calls)
            if (call.dispid == DISPID_OnPercentageUpdate) shown.push_back(call.number);
        return shown;
    }
    std::vector<std::string> messages() const { return textsOf(DISPID_OnMessageUpdate); }
    std::vector<std::string> dialogs() const { return textsOf(DISPID_OnDisplayDialog); }

    com::Ptr<EventSource> source = com::make<EventSource>();
    com::Ptr<RecordingEventSink> sink = com::make<RecordingEventSink>();
    CProxy_ICalDownloadEvents proxy{source->point()};
    CUIFeedback feedback{&proxy};

  private:
    std::vector<std::string> textsOf(DISPID dispid) const {
        std::vector<std::string> shown;
        for (const auto& call : sink->calls)
            if (call.dispid == dispid) shown.push_back(call.text);
        return shown;
    }
};

}  // namespace download::test
