// The host side of a plug-in: loads it, binds its five exports and runs script commands,
// reporting each call as one line ("run 0x00000001 -> 0", "pop 4 -> 0 length 4 value 7
// (0x00000007)"). While it lives it answers the process's message boxes with the answers the
// script queued (0 when none is queued), reporting each box as a line of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "host_script.h"
#include "sarabel/plugin_api.h"
#include "win/library.h"

namespace sarabel {

class PluginHost {
  public:
    using Print = std::function<void(const std::string& line)>;

    explicit PluginHost(Print print);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // By system name ("GORVIN.DLL") or native path; false with the reason in `error`.
    bool load(const std::string& name, std::string& error);

    void entry();
    void init(uint32_t hostVersion);
    void run(const ScriptCommand& command);

  private:
    int32_t answerBox(const std::string& text, const std::string& caption, uint32_t style);

    Print print_;
    win::ModuleHandle module_ = nullptr;
    EntryFunction entry_ = nullptr;
    InitFunction init_ = nullptr;
    PushFunction push_ = nullptr;
    PopFunction pop_ = nullptr;
    RunFunction run_ = nullptr;
    std::mutex boxMutex_;
    std::deque<int32_t> boxAnswers_;  // guarded by boxMutex_
};

// A byte string as a quoted text: printable characters as they are, others as \xHH.
std::string quoted(const uint8_t* bytes, size_t count);

}  // namespace sarabel
