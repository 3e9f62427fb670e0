// The front-end-independent part of the program's user interface: the UiHost of the program,
// which keeps the open windows, boxes and file dialogs, turns the user's input (UiEvent) into
// changes of the models and calls of their handlers on the UI thread, and publishes after
// every change a snapshot of everything open as JSON.
//
// A front-end (the local web page) reads snapshots and posts events from its own threads.
// Because it reads the last published snapshot, a UI thread that is blocked in a long call
// still shows the windows it showed before the call.
//
// Input rules: while a modal box, file dialog or modal window is open, only the topmost of
// them takes input; input for a disabled or hidden control, an unknown window or control, or
// a value out of range changes nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/ui_host.h"

namespace ui {

// One input of the user. `kind` is one of: click, dblclick, text, blur, select, ip,
// labelbegin, labelend (control input); page, command, syscommand, close (window input);
// answer (a box's button); file, folder, cancel (a file dialog).
struct UiEvent {
    int32_t window = 0;
    int32_t page = -1;  // the page of a property sheet whose control it is
    int32_t control = 0;
    int32_t item = 0;  // tree item
    std::string kind;
    std::optional<std::string> value;  // UTF-8 as the page sends it
};

bool isKnownEventKind(const std::string& kind);

class UiSession : public UiHost {
  public:
    explicit UiSession(Resources resources = {});
    ~UiSession() override;

    // ---- UiHost ----
    int32_t messageBox(const MessageBoxSpec& box) override;
    std::optional<std::filesystem::path> fileDialog(const FileDialogOptions& dialog) override;
    int32_t runModal(Window& window) override;
    void show(Window& window) override;
    void close(Window& window) override;
    void setWaitCursor(bool on) override;
    void refresh() override;
    UiThread& thread() override { return thread_; }
    const Resources& resources() const override { return resources_; }

    // Runs the UI thread on the caller until the last window has closed (at once when none is
    // open) or quit(), then marks the session ended.
    void run();
    void quit() { thread_.quit(); }

    // ---- Front-end side (any thread) ----
    struct Snapshot {
        uint64_t version = 0;
        std::string json;
        bool ended = false;
    };
    Snapshot snapshot() const;
    // Waits (real time, at most `timeout`) until the version is above `seen` or the session
    // has ended.
    Snapshot waitForSnapshot(uint64_t seen, std::chrono::milliseconds timeout) const;
    // Queues the input for the UI thread; false for an unknown kind.
    bool postEvent(UiEvent event);
    // The entries of a folder for the open file dialog `dialogId`, with its filter; nothing
    // when no such dialog is open or the folder cannot be read.
    std::optional<std::vector<FolderEntry>> browse(int32_t dialogId,
                                                   const std::filesystem::path& folder) const;
    // Marks the session ended (the page then says so) and wakes every waiting reader.
    void end();
    bool hasEnded() const;

  protected:
    // Called on the UI thread after a snapshot was published.
    virtual void published() {}

  private:
    struct OpenWindow {
        int32_t id;
        Window* window;
        int32_t owner;  // id of the window it belongs to, 0: none
        bool modal;
    };
    struct OpenBox {
        int32_t id;
        MessageBoxSpec dialog;
        int32_t owner;
        std::optional<int32_t> answer;
    };
    struct OpenFile {
        int32_t id;
        FileDialogOptions dialog;
        int32_t owner;
        std::filesystem::path folder;
        std::string name;
        std::string refusal;
        bool done = false;
        std::optional<std::filesystem::path> result;
    };

    void publish();
    std::string buildJson() const;
    void applyEvent(const UiEvent& event);
    void applyControlEvent(Window& window, const UiEvent& event);
    int32_t topModal() const;
    int32_t idOf(const Window* window) const;
    OpenWindow* findWindow(int32_t id);
    void removeWindow(const Window& window);

    Resources resources_;
    UiThread thread_;

    // UI thread only.
    std::vector<OpenWindow> windows_;
    std::vector<OpenBox> boxes_;
    std::vector<OpenFile> files_;
    int32_t nextId_ = 1;
    int32_t waitCursor_ = 0;

    // The published state, for the front-end's threads.
    mutable std::mutex publishedMutex_;
    mutable std::condition_variable publishedChanged_;
    uint64_t version_ = 0;  // guarded by publishedMutex_
    std::string json_;      // guarded by publishedMutex_
    bool ended_ = false;    // guarded by publishedMutex_
    struct BrowseScope {
        int32_t id;
        std::string filter;
    };
    std::vector<BrowseScope> browseScopes_;  // guarded by publishedMutex_
};

}  // namespace ui
