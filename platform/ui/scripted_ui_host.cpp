// The scripted host of the view-model tests.
#include "ui/scripted_ui_host.h"

#include <algorithm>

namespace ui {

// Plays the user's part in tests: answers are queued beforehand, handed out first in, first out,
// and each box or file name tried is recorded for the test to inspect. Box answers and box records
// are kept under mutex_. Modal windows go to the onModal callback, which must be set before
// runModal if the test wants to act on the window.
ScriptedUiHost::ScriptedUiHost(Resources resources) : resources_(std::move(resources)) {}

void ScriptedUiHost::answerBox(int32_t answer) {
    std::lock_guard lock(mutex_);
    boxAnswers_.push_back(answer);
}

void ScriptedUiHost::answerFile(std::optional<std::string> name, std::filesystem::path folder) {
    fileAnswers_.emplace_back(std::move(name), std::move(folder));
}

std::vector<ScriptedUiHost::BoxRecord> ScriptedUiHost::boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

int32_t ScriptedUiHost::messageBox(const MessageBoxSpec& box) {
    std::lock_guard lock(mutex_);
    // With no answer queued the first button is pressed, so a Yes-No box gives IDYES.
    int32_t answer = buttonsOf(box.buttons).front().answer;
    if (!boxAnswers_.empty()) {
        answer = boxAnswers_.front();
        boxAnswers_.pop_front();
    }
    boxes_.push_back(BoxRecord{box.owner ? box.owner->caption : std::string(), box.owner != nullptr,
                               box.text, box.caption, box.buttons, box.icon, box.systemModal,
                               answer});
    return answer;
}

std::optional<std::filesystem::path> ScriptedUiHost::fileDialog(const FileDialogOptions& dialog) {
    // A refused name is recorded with its refusal and the next queued answer is tried, as a user
    // would correct the name. An answer without a name is a Cancel, and so is running out of
    // answers.
    while (!fileAnswers_.empty()) {
        auto [name, folder] = fileAnswers_.front();
        fileAnswers_.pop_front();
        if (!name) {
            files_.push_back(FileRecord{dialog, {}, {}});
            return std::nullopt;
        }
        const FileChoice choice =
            checkFileChoice(dialog, folder.empty() ? std::filesystem::current_path() : folder, *name);
        files_.push_back(FileRecord{dialog, *name, choice.refusal});
        if (choice.path) return choice.path;
    }
    files_.push_back(FileRecord{dialog, {}, {}});
    return std::nullopt;
}

int32_t ScriptedUiHost::runModal(Window& window) {
    window.resetEnd();
    // A sheet without an active page gets its first one before onModal runs, so the callback finds
    // it as an opened sheet would be.
    if (auto* sheet = dynamic_cast<PropertySheet*>(&window))
        if (sheet->activePage < 0 && !sheet->pages.empty()) sheet->setActivePage(0);
    if (onModal) return onModal(window);
    window.endDialog(IDCANCEL);
    return IDCANCEL;
}

void ScriptedUiHost::show(Window& window) {
    // Showing an open window again adds nothing. close leaves shownCaptions_ alone, so that list
    // remains a history.
    if (std::find(shown_.begin(), shown_.end(), &window) == shown_.end()) {
        shown_.push_back(&window);
        shownCaptions_.push_back(window.caption);
    }
}

void ScriptedUiHost::close(Window& window) {
    shown_.erase(std::remove(shown_.begin(), shown_.end(), &window), shown_.end());
}

void ScriptedUiHost::setWaitCursor(bool on) {
    // Counts instead of storing a flag, so nested waits work: on, on, off leaves 1.
    waitCursor_ += on ? 1 : -1;
}

}  // namespace ui
