// Helpers of the UI layer's tests: reading ids out of a published snapshot, and waiting (as a
// hand-shake, with a generous real-time bound) for a snapshot that shows something.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "testsupport/temp_folder.h"
#include "ui/ui_session.h"

namespace ui_test {

namespace fs = std::filesystem;

// The id of the first open box (or file dialog) in a snapshot, 0 when none.
inline int32_t openId(const std::string& json, const char* type) {
    std::smatch m;
    const std::regex pattern(std::string("\\{\"id\":(\\d+),\"type\":\"") + type + "\"");
    return std::regex_search(json, m, pattern) ? std::stoi(m[1]) : 0;
}

// The id of the window with that caption, 0 when none.
inline int32_t windowId(const std::string& json, const std::string& caption) {
    std::smatch m;
    const std::regex pattern("\\{\"id\":(\\d+),\"caption\":\"" + caption + "\"");
    return std::regex_search(json, m, pattern) ? std::stoi(m[1]) : 0;
}

// Waits until a published snapshot contains `text`; the last snapshot either way.
inline std::string waitForText(const ui::UiSession& session, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    ui::UiSession::Snapshot snap = session.snapshot();
    while (snap.json.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        snap = session.waitForSnapshot(snap.version, std::chrono::seconds(1));
    return snap.json;
}

inline ui::UiEvent event(int32_t window, const char* kind, std::optional<std::string> value = {},
                         int32_t control = 0, int32_t page = -1) {
    ui::UiEvent e;
    e.window = window, e.kind = kind, e.value = std::move(value), e.control = control,
    e.page = page;
    return e;
}

}  // namespace ui_test
