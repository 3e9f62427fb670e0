// A dialog program under test with its page in headless Chromium: the program runs with
// --no-browser and prints its page's address on its first line; a script of tests/browser
// drives the page with playwright-core (scripts/browser).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "testsupport/child_process.h"
#include "win/process.h"

namespace install_test {

// The address the program announced ("http://127.0.0.1:..."); "" when its first line is none.
inline std::string pageAddress(testsupport::ChildProcess& program) {
    const std::string line = program.readLine(120000);
    return line.rfind("ui http://127.0.0.1:", 0) == 0 ? line.substr(3) : std::string();
}

// Runs tests/browser/<script> against the address: node's exit code (0: the steps passed),
// nothing when node cannot be started. The last screenshot goes to $KAVO_PAGE_SCREENSHOT,
// else to `screenshot`.
inline std::optional<uint32_t> runPageScript(const std::string& script, const std::string& url,
                                             const std::filesystem::path& screenshot) {
    const std::string browser = std::string(KAVO_SOURCE_DIR) + "/scripts/browser";
    const char* keep = std::getenv("KAVO_PAGE_SCREENSHOT");
    win::SpawnOptions options;
    options.environment = {{"NODE_PATH", browser + ":" + browser + "/node_modules"}};
    auto node = win::Process::spawn(
        {"node", std::string(KAVO_SOURCE_DIR) + "/tools/install/tests/browser/" + script, url,
         keep ? std::string(keep) : screenshot.string()},
        options);
    if (!node) return std::nullopt;
    return node->wait(280000);
}

}  // namespace install_test
