// Feedback to the client through the component's events.
#include "download/ui_feedback.h"

#include "com/bstr.h"
#include "com/variant.h"
#include "download/cal_download_events.h"

namespace download {

void CUIFeedback::UpdatePercentage(int32_t percentage) {
    if (!eventSource_) return;
    com::Variant value(percentage);
    eventSource_->Fire_OnPercentageUpdate(*value.ptr());
}

void CUIFeedback::UpdateMessage(std::u16string_view message) {
    if (!eventSource_) return;
    com::Bstr text(message);
    eventSource_->Fire_OnMessageUpdate(text);
}

// The event is given a copy, so `message` stays the caller's to free.
void CUIFeedback::UpdateMessage(BSTR message) {
    if (!eventSource_) return;
    com::Bstr copy = com::Bstr::copyOf(message);
    eventSource_->Fire_OnMessageUpdate(copy);
}

// Without an event source nothing is shown, and `answer` receives the still empty `given`. With
// one, the event's handler fills `given` through the pointer passed last.
void CUIFeedback::DisplayDialog(VARIANT* answer, std::u16string_view message,
                                std::u16string_view caption, int32_t type) {
    com::Variant given;
    if (eventSource_) {
        com::Bstr text(message), title(caption);
        com::Variant kind(type);
        eventSource_->Fire_OnDisplayDialog(text, title, *kind.ptr(), given.ptr());
    }
    // Detaching hands the reply's contents to the caller, who must clear them. With a null
    // `answer` the reply is dropped along with `given`.
    if (answer) given.detach(answer);
}

}  // namespace download
