// The program's UiHost: open windows, boxes and file dialogs, the user's input, and the
// published snapshot. Lock order: the published state's mutex is taken alone, never while
// calling into a window or a handler.
#include "ui/ui_session.h"

#include <algorithm>

#include "base/text.h"
#include "wire_text.h"

namespace ui {

namespace fs = std::filesystem;

// Keeps the lists of open windows, message boxes and file dialogs, and connects them to a page
// that lives on other threads. Output goes one way: publish() turns the lists into JSON on the UI
// thread and stores it under a mutex, where snapshot(), waitForSnapshot() and browse() read it.
// Input goes the other way: postEvent() queues an event, and applyEvent() changes the model on the
// UI thread. Modal calls add an entry, publish it and run a nested loop until an event completes
// that entry, so the lists can change while such a call is waiting.
bool isKnownEventKind(const std::string& kind) {
    static const char* const kinds[] = {
        "click", "dblclick", "text",       "blur",  "select", "ip",   "labelbegin", "labelend",
        "page",  "command",  "syscommand", "close", "answer", "file", "folder",     "cancel"};
    return std::any_of(std::begin(kinds), std::end(kinds),
                       [&](const char* k) { return kind == k; });
}

UiSession::UiSession(Resources resources) : resources_(std::move(resources)) {
    // Handlers can change the model without announcing it; the hook publishes whatever differs
    // once the loop is idle.
    thread_.setIdleHook([this] { publish(); });
}

UiSession::~UiSession() {
    end();
}

// ---- UiHost ----

int32_t UiSession::messageBox(const MessageBoxSpec& box) {
    // A call from another thread runs itself again on the UI thread. Capturing by reference is
    // sound because send() blocks until the box is answered; if the loop has ended, nothing runs
    // and the result is 0.
    if (!thread_.onUiThread()) {
        int32_t answer = 0;
        if (!thread_.send([&] { answer = messageBox(box); })) return 0;
        return answer;
    }
    const int32_t id = nextId_++;
    boxes_.push_back(OpenBox{id, box, idOf(box.owner), std::nullopt});
    publish();
    // Looks the box up by id each time. A handler run by the nested loop may open another box, and
    // the vector may then move its elements, so a kept pointer could dangle.
    const auto find = [this, id]() -> OpenBox* {
        for (OpenBox& b : boxes_)
            if (b.id == id) return &b;
        return nullptr;
    };
    thread_.runUntil([&] { return find()->answer.has_value(); });
    // Falls back to 0 when the nested loop stops without an answer.
    const int32_t answer = find()->answer.value_or(0);
    boxes_.erase(
        std::remove_if(boxes_.begin(), boxes_.end(), [id](const OpenBox& b) { return b.id == id; }),
        boxes_.end());
    publish();
    return answer;
}

std::optional<fs::path> UiSession::fileDialog(const FileDialogOptions& dialog) {
    const int32_t id = nextId_++;
    std::error_code ec;
    // The error_code form keeps a failing current_path() from throwing; the folder is then empty.
    fs::path folder = dialog.initialFolder.empty() ? fs::current_path(ec) : dialog.initialFolder;
    files_.push_back(OpenFile{id, dialog, idOf(dialog.owner), folder, dialog.initialName, {}, false, {}});
    publish();
    const auto find = [this, id]() -> OpenFile* {
        for (OpenFile& f : files_)
            if (f.id == id) return &f;
        return nullptr;
    };
    thread_.runUntil([&] { return find()->done; });
    // Empty after a cancel, because only an accepted file name sets the result.
    std::optional<fs::path> result = find()->result;
    files_.erase(std::remove_if(files_.begin(), files_.end(),
                                [id](const OpenFile& f) { return f.id == id; }),
                 files_.end());
    publish();
    return result;
}

int32_t UiSession::runModal(Window& window) {
    // The same window object may be run again; an end left over from the last run would stop the
    // loop below at once.
    window.resetEnd();
    if (auto* sheet = dynamic_cast<PropertySheet*>(&window))
        if (sheet->activePage < 0 && !sheet->pages.empty()) sheet->setActivePage(0);
    windows_.push_back(OpenWindow{nextId_++, &window, 0, true});
    publish();
    thread_.runUntil([&] { return window.ended(); });
    removeWindow(window);
    publish();
    // If the loop stopped although the window never ended, the caller sees a cancel.
    return window.ended() ? window.result() : IDCANCEL;
}

void UiSession::show(Window& window) {
    // A window has at most one entry here: showing it twice would give it two ids.
    if (idOf(&window) != 0) return;
    // Fills in the close hook only when the program has not set its own.
    if (auto* main = dynamic_cast<MainWindow*>(&window))
        if (!main->closeWindow) main->closeWindow = [this, main] { close(*main); };
    windows_.push_back(OpenWindow{nextId_++, &window, 0, false});
    publish();
}

void UiSession::close(Window& window) {
    removeWindow(window);
    publish();
}

void UiSession::setWaitCursor(bool on) {
    // A count, not a flag: after on, on, off the cursor still waits. A surplus off stays at 0 and
    // can't cancel a later on.
    waitCursor_ = std::max(0, waitCursor_ + (on ? 1 : -1));
    publish();
}

void UiSession::refresh() {
    // Building the snapshot reads the windows without a lock, so calls from other threads do
    // nothing.
    if (thread_.onUiThread()) publish();
}

void UiSession::run() {
    thread_.run([this] { return windows_.empty(); });
    end();
}

// ---- Published state ----

UiSession::Snapshot UiSession::snapshot() const {
    std::lock_guard lock(publishedMutex_);
    return Snapshot{version_, json_, ended_};
}

UiSession::Snapshot UiSession::waitForSnapshot(uint64_t seen,
                                               std::chrono::milliseconds timeout) const {
    std::unique_lock lock(publishedMutex_);
    // Returns early for a version newer than the caller's or for the end. After a timeout the
    // caller gets the version it already had, so it must compare versions to tell.
    publishedChanged_.wait_for(lock, timeout, [&] { return version_ > seen || ended_; });
    return Snapshot{version_, json_, ended_};
}

void UiSession::end() {
    {
        std::lock_guard lock(publishedMutex_);
        // Both run() and the destructor come here; only the first call counts. The version goes up
        // as well, so a reader that compares versions notices the end.
        if (ended_) return;
        ended_ = true;
        ++version_;
    }
    publishedChanged_.notify_all();
}

bool UiSession::hasEnded() const {
    std::lock_guard lock(publishedMutex_);
    return ended_;
}

void UiSession::publish() {
    // Built before the lock is taken, since it walks windows and the mutex must not be held during
    // that.
    std::string json = buildJson();
    std::vector<BrowseScope> scopes;
    for (const OpenFile& f : files_) scopes.push_back(BrowseScope{f.id, f.dialog.filter});
    {
        std::lock_guard lock(publishedMutex_);
        browseScopes_ = std::move(scopes);
        // An unchanged picture keeps its version, so idle publishing wakes no waiting reader.
        if (json == json_) return;
        json_ = std::move(json);
        ++version_;
    }
    publishedChanged_.notify_all();
    published();
}

// Works from the published copy of ids and filters, never from the live list, so it can run off
// the UI thread. An id that is not an open file dialog gives nullopt. The lock is released before
// the folder is read, as a slow disk would otherwise hold up publish().
std::optional<std::vector<FolderEntry>> UiSession::browse(int32_t dialogId,
                                                          const fs::path& folder) const {
    std::string filter;
    {
        std::lock_guard lock(publishedMutex_);
        auto it = std::find_if(browseScopes_.begin(), browseScopes_.end(),
                               [&](const BrowseScope& s) { return s.id == dialogId; });
        if (it == browseScopes_.end()) return std::nullopt;
        filter = it->filter;
    }
    return listFolder(folder, filter);
}

// ---- Input ----

bool UiSession::postEvent(UiEvent event) {
    // True means queued, not applied: applyEvent() may still drop the event if its window or
    // control is no longer available.
    if (!isKnownEventKind(event.kind)) return false;
    thread_.post([this, event = std::move(event)] { applyEvent(event); });
    return true;
}

// Windows, boxes and file dialogs draw ids from one rising counter, so the largest id among the
// modal ones is the newest. With a sheet at 5 and a box opened over it at 7, the result is 7; with
// nothing modal open it is 0.
int32_t UiSession::topModal() const {
    int32_t top = 0;
    for (const OpenWindow& w : windows_)
        if (w.modal) top = std::max(top, w.id);
    for (const OpenBox& b : boxes_) top = std::max(top, b.id);
    for (const OpenFile& f : files_) top = std::max(top, f.id);
    return top;
}

int32_t UiSession::idOf(const Window* window) const {
    if (!window) return 0;
    for (const OpenWindow& w : windows_)
        if (w.window == window) return w.id;
    return 0;
}

UiSession::OpenWindow* UiSession::findWindow(int32_t id) {
    for (OpenWindow& w : windows_)
        if (w.id == id) return &w;
    return nullptr;
}

void UiSession::removeWindow(const Window& window) {
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [&](const OpenWindow& w) { return w.window == &window; }),
                   windows_.end());
}

namespace {

// A missing value and one that is no number look the same to callers.
std::optional<int32_t> toInt(const std::optional<std::string>& value) {
    return value ? parseInt32(*value) : std::nullopt;
}

// The page sends UTF-8, while the model holds ANSI text; a missing value becomes an empty string.
std::string ansi(const std::optional<std::string>& utf8) {
    return utf8 ? base::utf8ToAnsi(*utf8) : std::string();
}

}  // namespace

void UiSession::applyEvent(const UiEvent& e) {
    const int32_t top = topModal();
    // While something modal is open, only the topmost one gets input. This also drops events the
    // page sent before it learned of the new box.
    if (top != 0 && e.window != top) return;

    for (OpenBox& box : boxes_) {
        if (box.id != e.window) continue;
        if (e.kind == "answer") {
            // An answer the box does not offer is ignored and the box stays open.
            if (auto answer = toInt(e.value); answer && isAnswerOf(box.dialog.buttons, *answer))
                box.answer = *answer;
        } else if (e.kind == "close") {
            box.answer = dismissAnswer(box.dialog.buttons);
        }
        return;
    }
    for (OpenFile& file : files_) {
        if (file.id != e.window) continue;
        if (e.kind == "cancel" || e.kind == "close") {
            file.done = true;
        } else if (e.kind == "folder" && e.value) {
            std::error_code ec;
            const fs::path folder = fs::path(base::utf8ToAnsi(*e.value));
            // A path that is no folder, or can't be checked, leaves the current folder as it was.
            if (fs::is_directory(folder, ec))
                file.folder = fs::absolute(folder, ec).lexically_normal();
        } else if (e.kind == "file" && e.value) {
            file.name = ansi(e.value);
            const FileChoice choice = checkFileChoice(file.dialog, file.folder, file.name);
            // Stored on every attempt, so a new choice replaces the refusal of the one before; the
            // dialog stays open until a choice yields a path.
            file.refusal = choice.refusal;
            if (choice.path) {
                file.result = choice.path;
                file.done = true;
            }
        }
        return;
    }

    OpenWindow* open = findWindow(e.window);
    if (!open) return;
    Window& window = *open->window;
    // Control 0 means the event is for the window itself.
    if (e.control != 0) {
        applyControlEvent(window, e);
        return;
    }
    const std::optional<int32_t> number = toInt(e.value);
    if (e.kind == "page") {
        if (auto* sheet = dynamic_cast<PropertySheet*>(&window); sheet && number)
            sheet->setActivePage(*number);
    } else if (e.kind == "command" && number) {
        window.command(*number);
    } else if (e.kind == "syscommand" && number) {
        window.sysCommand(*number);
    } else if (e.kind == "close") {
        window.sysCommand(SC_CLOSE);
    }
}

void UiSession::applyControlEvent(Window& window, const UiEvent& e) {
    Window* owner = &window;
    // A page of 0 or more names the sheet's page that holds the control; a negative one means the
    // window's own controls. Input for a page that is no longer active is dropped, since control
    // ids are looked up in the active page alone.
    if (auto* sheet = dynamic_cast<PropertySheet*>(&window); sheet && e.page >= 0) {
        if (e.page != sheet->activePage) return;
        owner = sheet->active();
    }
    Control* c = owner->find(e.control);
    // Checked again here because the page may have sent the event before it saw the control
    // disabled, hidden or removed.
    if (!c || !c->enabled || !c->visible) return;
    const std::optional<int32_t> number = toInt(e.value);
    const auto call = [](const std::function<void()>& handler) {
        if (handler) handler();
    };
    // Lets -1 through as "nothing selected": with three items, -1 to 2 are valid.
    const auto inRange = [c](int32_t index) {
        return index >= -1 && index < static_cast<int32_t>(c->items.size());
    };

    if (e.kind == "click") {
        // The state changes before the handler runs, so a click handler reads the new value.
        if (c->kind == ControlKind::CheckBox) c->check = c->check ? 0 : 1;
        if (c->kind == ControlKind::RadioButton) owner->checkRadio(c->id);
        if (c->on.click)
            c->on.click();
        else if (c->kind == ControlKind::Button)
            // A page's button is the page's command; everything else the window's.
            owner->command(c->id);
    } else if (e.kind == "dblclick") {
        if (c->kind == ControlKind::Tree && number && c->treeItem(*number))
            c->treeSelection = *number;
        if ((c->kind == ControlKind::ListBox || c->kind == ControlKind::ReportList) && number &&
            inRange(*number) && !c->multiSelect)
            c->selection = *number;
        call(c->on.doubleClick);
    } else if (e.kind == "text") {
        if (c->kind != ControlKind::Edit || c->edit.readOnly) return;
        // Converted first, so the length limit below counts ANSI bytes. In a single-line number
        // edit with a limit of 4, "12a3-45" becomes "12345" and then "1234". A limit of 0 means
        // none.
        std::string text = ansi(e.value);
        if (c->edit.number)
            text.erase(std::remove_if(text.begin(), text.end(),
                                      [](char ch) { return ch < '0' || ch > '9'; }),
                       text.end());
        if (!c->edit.multiLine) text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
        if (c->edit.maxLength > 0 && text.size() > static_cast<std::size_t>(c->edit.maxLength))
            text.resize(static_cast<std::size_t>(c->edit.maxLength));
        // Input that filters down to the text already there does not count as a change, so the
        // handler is not called.
        if (text == c->text) return;
        c->text = std::move(text);
        call(c->on.textChange);
    } else if (e.kind == "blur") {
        call(c->on.focusLost);
    } else if (e.kind == "select") {
        if (c->kind == ControlKind::Tree) {
            // Item 0 clears the tree's selection; any other number must name an existing item.
            if (!number || (*number != 0 && !c->treeItem(*number))) return;
            c->treeSelection = *number;
        } else if (c->multiSelect) {
            // Reads a comma-separated list: "2,0,2" is stored as 0, 2, sorted and without the
            // repeat, and an empty list clears the selection. The list is gathered apart from the
            // control, so one bad index rejects it whole and leaves the old selection.
            std::vector<int32_t> chosen;
            std::string list = e.value.value_or("");
            for (std::size_t at = 0; at < list.size();) {
                std::size_t comma = list.find(',', at);
                if (comma == std::string::npos) comma = list.size();
                auto index = toInt(list.substr(at, comma - at));
                // The extra test for negatives is needed because inRange() accepts -1.
                if (!index || *index < 0 || !inRange(*index)) return;
                chosen.push_back(*index);
                at = comma + 1;
            }
            std::sort(chosen.begin(), chosen.end());
            chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
            c->selections = std::move(chosen);
        } else {
            if (!number || !inRange(*number)) return;
            c->selection = *number;
        }
        call(c->on.selectionChange);
    } else if (e.kind == "ip") {
        if (c->kind != ControlKind::IpAddress) return;
        const std::string text = e.value.value_or("");
        if (text.empty()) {
            c->clearAddress();
        } else {
            std::array<uint8_t, 4> fields{};
            std::size_t at = 0;
            for (int i = 0; i < 4; ++i) {
                std::size_t dot = text.find('.', at);
                // The first three fields must be followed by a dot and the last must not, so
                // "10.0.0" and "10.0.0.5.1" are both rejected before the control is touched.
                if ((i < 3) != (dot != std::string::npos)) return;
                auto field = toInt(text.substr(at, (i < 3 ? dot : text.size()) - at));
                if (!field || *field < 0 || *field > 255) return;
                fields[static_cast<std::size_t>(i)] = static_cast<uint8_t>(*field);
                at = dot + 1;
            }
            c->setAddress(fields);
        }
        call(c->on.textChange);
    } else if (e.kind == "labelbegin") {
        TreeItem* item = c->treeItem(e.item);
        if (c->kind != ControlKind::Tree || !c->labelEditing || !item) return;
        // Set before the handler is asked, so the handler finds the edit text in place. If it
        // refuses, editingItem is not set and a later labelend for this item finds no edit to
        // finish.
        c->editText = item->text;
        if (c->on.labelEditBegin && !c->on.labelEditBegin(e.item)) return;
        c->editingItem = e.item;
    } else if (e.kind == "labelend") {
        // Only the edit that was begun can finish, and only once, because the mark is cleared
        // before the handler runs.
        if (c->editingItem == 0 || c->editingItem != e.item) return;
        c->editingItem = 0;
        // No value means the edit was given up; an empty string means the user emptied the label.
        // The handler can tell the two apart, and without a handler only a given text is taken.
        const std::optional<std::string> text =
            e.value ? std::optional<std::string>(ansi(e.value)) : std::nullopt;
        TreeItem* item = c->treeItem(e.item);
        const std::string before = item ? item->text : std::string();
        const bool take = c->on.labelEditEnd ? c->on.labelEditEnd(e.item, text) : text.has_value();
        // Looked up again because the handler may have changed the tree and left the old pointer
        // stale. With label "A" and typed "B", a handler that sets "C" leaves "C", as the text no
        // longer equals the copy taken before the call.
        item = c->treeItem(e.item);
        // A handler that set the label itself keeps its text.
        if (take && text && item && item->text == before) item->text = *text;
    }
}

}  // namespace ui
