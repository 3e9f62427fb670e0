// A program under test that serves its windows as a page (started with --no-browser, it prints
// "ui <address>" on its first line), and a page script driving that page in headless Chromium
// with playwright-core (scripts/browser). Header only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/build_paths.h"
#include "testsupport/child_process.h"
#include "win/process.h"

namespace testsupport {

// The address the program announced ("http://127.0.0.1:..."); "" when its first line is none.
inline std::string pageAddress(ChildProcess& program) {
    const std::string line = program.readLine(120000);
    return line.rfind("ui http://127.0.0.1:", 0) == 0 ? line.substr(3) : std::string();
}

// Runs the page script (a path below the source tree) against the address, with the last
// screenshot going to $KAVO_PAGE_SCREENSHOT, else to `screenshot`, and `extra` arguments after
// those: node's exit code (0: the steps passed), nothing when node cannot be started.
inline std::optional<uint32_t> runPageScript(const std::string& script, const std::string& url,
                                             const std::filesystem::path& screenshot,
                                             const std::vector<std::string>& extra = {}) {
    const std::string browser = testsupport::sourceDir().string() + "/scripts/browser";
    const char* keep = std::getenv("KAVO_PAGE_SCREENSHOT");
    win::SpawnOptions options;
    options.environment = {{"NODE_PATH", browser + ":" + browser + "/node_modules"}};
    std::vector<std::string> arguments{"node", testsupport::sourceDir().string() + "/" + script,
                                       url, keep ? std::string(keep) : screenshot.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto node = win::Process::spawn(arguments, options);
    if (!node) return std::nullopt;
    return node->wait(280000);
}

// Where a page test keeps its last screenshot as an artifact of the build tree,
// artifacts/<name>.png (the folder made, an earlier run's file removed), unless
// $KAVO_PAGE_SCREENSHOT names the file runPageScript writes instead.
inline std::filesystem::path pageArtifact(const std::string& name) {
    if (const char* keep = std::getenv("KAVO_PAGE_SCREENSHOT")) return keep;
    const std::filesystem::path folder = buildTree() / "artifacts";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / (name + ".png");
    std::filesystem::remove(file);
    return file;
}

// Whether the file begins with the PNG signature.
inline bool holdsPng(const std::filesystem::path& file) {
    static constexpr char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    char head[8] = {};
    std::ifstream in(file, std::ios::binary);
    return in.read(head, sizeof head) && std::equal(head, head + 8, kSignature);
}

}  // namespace testsupport
