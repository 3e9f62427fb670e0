// The button sets of a message box.
#include "ui/message_box.h"

namespace ui {

// Describes each button set for whoever shows a message box: the buttons in display order, the
// answer that closing the box gives, and the names for the wire. The lists are function statics,
// built on the first call and returned by reference, so callers share them and must not expect a
// copy. isAnswerOf searches the same list that is shown, so a button added to a set becomes a
// valid answer without further change.
const std::vector<ButtonChoice>& buttonsOf(Buttons buttons) {
    static const std::vector<ButtonChoice> ok{{IDOK, "OK"}};
    static const std::vector<ButtonChoice> okCancel{{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    static const std::vector<ButtonChoice> yesNo{{IDYES, "&Yes"}, {IDNO, "&No"}};
    static const std::vector<ButtonChoice> yesNoCancel{
        {IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    static const std::vector<ButtonChoice> retryCancel{{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    switch (buttons) {
        case Buttons::Ok:
            return ok;
        case Buttons::OkCancel:
            return okCancel;
        case Buttons::YesNo:
            return yesNo;
        case Buttons::YesNoCancel:
            return yesNoCancel;
        case Buttons::RetryCancel:
            return retryCancel;
    }
    return ok;
}

// No value means the box cannot be dismissed: Yes-No has no neutral button to stand for closing.
// The snapshot turns this into "closable". An Ok box answers IDOK, its one button.
std::optional<int32_t> dismissAnswer(Buttons buttons) {
    if (buttons == Buttons::Ok) return IDOK;
    if (buttons == Buttons::YesNo) return std::nullopt;
    return IDCANCEL;
}

bool isAnswerOf(Buttons buttons, int32_t answer) {
    for (const ButtonChoice& b : buttonsOf(buttons))
        if (b.answer == answer) return true;
    return false;
}

const char* iconName(Icon icon) {
    switch (icon) {
        case Icon::None:
            return "";
        case Icon::Error:
            return "error";
        case Icon::Warning:
            return "warning";
        case Icon::Information:
            return "information";
        case Icon::Question:
            return "question";
    }
    return "";
}

const char* buttonsName(Buttons buttons) {
    switch (buttons) {
        case Buttons::Ok:
            return "ok";
        case Buttons::OkCancel:
            return "ok-cancel";
        case Buttons::YesNo:
            return "yes-no";
        case Buttons::YesNoCancel:
            return "yes-no-cancel";
        case Buttons::RetryCancel:
            return "retry-cancel";
    }
    return "ok";
}

}  // namespace ui
