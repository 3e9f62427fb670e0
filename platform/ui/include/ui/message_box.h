// Message boxes: the button sets, the answer of each button, the icons, and what closing a box
// (Esc, the close box) answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/windows.h"

namespace ui {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class Icon { None, Error, Warning, Information, Question };

struct MessageBoxSpec {
    const Window* owner = nullptr;  // the window it covers; none: the whole program
    std::string text;
    std::string caption;
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    bool systemModal = false;
};

struct ButtonChoice {
    int32_t answer;
    const char* label;
};

// The buttons of a set, left to right, with their answers.
const std::vector<ButtonChoice>& buttonsOf(Buttons buttons);
// Closing the box: IDCANCEL where the set has Cancel, IDOK for OK alone; a Yes-No box cannot be
// closed that way (nothing).
std::optional<int32_t> dismissAnswer(Buttons buttons);
// Whether `answer` is one of the set's buttons.
bool isAnswerOf(Buttons buttons, int32_t answer);

const char* iconName(Icon icon);
const char* buttonsName(Buttons buttons);

}  // namespace ui
