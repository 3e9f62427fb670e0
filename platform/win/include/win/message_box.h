// The system message box of modules that have no window of their own: a plug-in that asks
// the user in the middle of a host's job shows a box with no owner window.
//
// There is no desktop behind this layer. The program that hosts such modules installs the
// process's handler, which shows the box in its own way or answers it from a script; without
// a handler the box cannot be shown and messageBox answers 0, as the platform's call does when
// it fails. The handler may be called from any thread, one box at a time per caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace win {

// style: the platform's MB_* bits (button set in the low 4 bits, icon, modality, ...).
// The answer is the number of the button pressed (IDOK 1, IDCANCEL 2, ... IDYES 6, IDNO 7).
using MessageBoxHandler =
    std::function<int32_t(const std::string& text, const std::string& caption, uint32_t style)>;

int32_t messageBox(const std::string& text, const std::string& caption, uint32_t style);

// Installs the handler (an empty one removes it) and returns the one it replaces.
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);

}  // namespace win
