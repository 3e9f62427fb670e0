// A UiHost for tests of view-models: message boxes and file dialogs are answered from a
// script and recorded; modal windows run a script function; shown windows are kept in a list.
// Without a scripted answer a box answers its first button and a file dialog is cancelled.
// The file dialog applies the same checks as the front-end: a scripted name it refuses is
// recorded with the refusal and the next scripted answer is tried.
//
// Boxes may be asked from any thread; everything else belongs to the test's thread.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "ui/ui_host.h"

namespace ui {

class ScriptedUiHost : public UiHost {
  public:
    explicit ScriptedUiHost(Resources resources = {});

    struct BoxRecord {
        std::string ownerCaption;  // "" for a box without owner
        bool hadOwner = false;
        std::string text;
        std::string caption;
        Buttons buttons = Buttons::Ok;
        Icon icon = Icon::None;
        bool systemModal = false;
        int32_t answer = 0;
    };
    struct FileRecord {
        FileDialogOptions dialog;
        std::string name;     // what the script chose ("" for Cancel)
        std::string refusal;  // why the dialog refused it, "" when taken
    };

    void answerBox(int32_t answer);
    // A name (relative to `folder`, or absolute) the user picks; nothing: Cancel.
    void answerFile(std::optional<std::string> name, std::filesystem::path folder = {});
    // Runs a modal window; the default ends it with IDCANCEL.
    std::function<int32_t(Window&)> onModal;

    std::vector<BoxRecord> boxes() const;
    std::vector<FileRecord> fileDialogs() const { return files_; }
    // The windows shown and not yet closed, in the order shown.
    const std::vector<Window*>& shown() const { return shown_; }
    // Every window ever shown modelessly, with its caption at that moment.
    const std::vector<std::string>& shownCaptions() const { return shownCaptions_; }
    int32_t waitCursorDepth() const { return waitCursor_; }
    int32_t refreshes() const { return refreshes_; }

    int32_t messageBox(const MessageBoxSpec& box) override;
    std::optional<std::filesystem::path> fileDialog(const FileDialogOptions& dialog) override;
    int32_t runModal(Window& window) override;
    void show(Window& window) override;
    void close(Window& window) override;
    void setWaitCursor(bool on) override;
    void refresh() override { ++refreshes_; }
    UiThread& thread() override { return thread_; }
    const Resources& resources() const override { return resources_; }

  private:
    Resources resources_;
    UiThread thread_;
    mutable std::mutex mutex_;
    std::deque<int32_t> boxAnswers_;  // guarded by mutex_
    std::vector<BoxRecord> boxes_;    // guarded by mutex_
    std::deque<std::pair<std::optional<std::string>, std::filesystem::path>> fileAnswers_;
    std::vector<FileRecord> files_;
    std::vector<Window*> shown_;
    std::vector<std::string> shownCaptions_;
    int32_t waitCursor_ = 0;
    int32_t refreshes_ = 0;
};

}  // namespace ui
