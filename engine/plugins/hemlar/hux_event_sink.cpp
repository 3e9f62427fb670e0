// The event handlers. They run on whichever thread fires them (the worker, inside its call
// to the component).
#include "hux_event_sink.h"

#include <array>
#include <mutex>

#include "com/bstr.h"
#include "hux_shared_state.h"
#include "win/message_box.h"
#include "win/sync.h"

namespace hemlar {
namespace {

// Shown boxes stay on top and take the foreground: no window of the host owns them.
constexpr uint32_t MB_TOPMOST = 0x40000;
constexpr uint32_t MB_SETFOREGROUND = 0x10000;

}  // namespace

int32_t cautiousAnswer(uint32_t dialogType) {
    constexpr int32_t IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDNO = 7;
    switch (dialogType & 0xF) {
        case 0:
            return IDOK;
        case 2:
            return IDABORT;
        case 4:
            return IDNO;
        default:
            return IDCANCEL;
    }
}

HRESULT CHuxEventSink::OnMessageUpdate(BSTR message) {
    std::string text = com::bstrToAnsi(message);
    context_->trace.write(kLevelEvent, "_ICalDownloadEvents->OnMessageUpdate(%s)!\n", text.c_str());
    std::lock_guard guard(context_->shared.lock);
    context_->shared.message = std::move(text);
    return S_OK;
}

HRESULT CHuxEventSink::OnPercentageUpdate(VARIANT percentage) {
    if (percentage.vt != VT_I4) {
        context_->trace.write(kLevelComError, "_ICalDownloadEvents->OnPercentageUpdate(?]\n");
        return E_INVALIDARG;
    }
    // Taken as unsigned, so a negative percentage reads as full too.
    uint32_t value = static_cast<uint32_t>(percentage.lVal);
    if (value > 100) value = 100;
    context_->trace.write(kLevelEvent, "_ICalDownloadEvents->OnPercentageUpdate(%d)!\n",
                          int32_t(value));
    std::lock_guard guard(context_->shared.lock);
    context_->shared.percentage = int32_t(value);
    return S_OK;
}

HRESULT CHuxEventSink::OnDisplayDialog(BSTR message, BSTR caption, VARIANT type, VARIANT* answer) {
    std::string text = com::bstrToAnsi(message);
    std::string title = com::bstrToAnsi(caption);
    if (type.vt != VT_I4 || answer == nullptr) {
        context_->trace.write(kLevelComError, "_ICalDownloadEvents->OnDisplayDialog(%s,%s,???,)\n",
                              text.c_str(), title.c_str());
        return E_INVALIDARG;
    }
    uint32_t style = static_cast<uint32_t>(type.lVal);
    context_->trace.write(kLevelEvent, "_ICalDownloadEvents->OnDisplayDialog(%s,%s,%u)!\n",
                          text.c_str(), title.c_str(), style);
    int32_t chosen = answerDialog(text, title, style);
    context_->trace.write(kLevelEvent, "_ICalDownloadEvents->OnDisplayDialog = %d\n", chosen);
    VariantClear(answer);
    answer->vt = VT_INT;
    answer->intVal = chosen;
    return S_OK;
}

int32_t CHuxEventSink::answerDialog(const std::string& message, const std::string& caption,
                                    uint32_t type) {
    CHuxSharedState& shared = context_->shared;
    {
        std::lock_guard guard(shared.lock);
        if (shared.detached) return cautiousAnswer(type);
    }
    if (context_->dialogEnd) {
        {
            std::lock_guard guard(shared.lock);
            shared.dialogMessage = message;
            shared.dialogCaption = caption;
            shared.dialogType = type;
            shared.dialogPending = true;
        }
        context_->trace.write(kLevelDialog, "Dialog forced - waiting on dialog end...\n");
        // A host that freed the plug-in without END answers no dialog either.
        bool hostGone = false;
        if (context_->hostGone) {
            const std::array<win::Waitable*, 2> ends{context_->dialogEnd.get(),
                                                     context_->hostGone.get()};
            hostGone = win::waitForObjects(ends, false, win::INFINITE) == win::WAIT_OBJECT_0 + 1;
        } else {
            context_->dialogEnd->wait(win::INFINITE);
        }
        std::lock_guard guard(shared.lock);
        // The client ended while the dialog waited: nobody answered it.
        if (shared.detached || hostGone) {
            shared.dialogPending = false;
            return cautiousAnswer(type);
        }
        return shared.dialogAnswer;
    }
    int32_t chosen = win::messageBox(message, caption, type | MB_TOPMOST | MB_SETFOREGROUND);
    if (chosen == 0) {
        // Nobody could be asked: the calibration must not go ahead on a question nobody saw.
        chosen = cautiousAnswer(type);
        context_->trace.write(kLevelComError, "MessageBox(%s,%s,%u) not shown, answered %d\n",
                              message.c_str(), caption.c_str(), type, chosen);
    }
    return chosen;
}

}  // namespace hemlar
