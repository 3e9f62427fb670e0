// kavo_sarabel_host: the diagnostic runtime host as a scriptable program. It loads a plug-in,
// calls its Entry and its Init with the host version, then runs a script (host_script.h)
// and prints one line per call with its result and, for a pop, the value it got:
//
//   kavo_sarabel_host [--host-version V] PLUGIN [SCRIPT]
//
// PLUGIN is a system name ("GORVIN.DLL", looked up beside the program and on the library
// path) or a native path; SCRIPT is a file, or standard input when missing or "-". The host
// version defaults to 0x100. The plug-in's message boxes are answered by the script's "box"
// lines and printed where they happen.
//
// Exit codes: 0 when the script ran to its end (whatever the plug-in answered), 1 when the
// plug-in cannot be loaded or lacks an export, 2 for a bad command line or script line.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "host_script.h"
#include "plugin_host.h"

namespace {

constexpr const char* kUsage =
    "usage: kavo_sarabel_host [--host-version V] PLUGIN [SCRIPT]\n"
    "Loads the plug-in, calls Entry and Init, then runs the script (standard input when\n"
    "SCRIPT is missing or -): push, pop, run, init and box lines.\n";

int usageError(const std::string& why) {
    std::cerr << "kavo_sarabel_host: " << why << "\n" << kUsage;
    return 2;
}

bool parseNumber(const char* text, uint32_t& value) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (*text == '\0' || *end != '\0' || v > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t hostVersion = 0x100;
    std::string plugin, scriptFile = "-";
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--host-version") {
            if (i + 1 >= argc || !parseNumber(argv[++i], hostVersion))
                return usageError("--host-version needs a number");
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else if (positional == 0) {
            plugin = arg;
            ++positional;
        } else if (positional == 1) {
            scriptFile = arg;
            ++positional;
        } else {
            return usageError("too many arguments");
        }
    }
    if (plugin.empty()) return usageError("no plug-in named");

    std::ifstream file;
    if (scriptFile != "-") {
        file.open(scriptFile);
        if (!file) return usageError("cannot read " + scriptFile);
    }
    std::istream& script = scriptFile == "-" ? std::cin : file;

    std::mutex outputMutex;  // message boxes may come from a plug-in's worker thread
    sarabel::PluginHost host([&](const std::string& line) {
        std::lock_guard lock(outputMutex);
        std::cout << line << std::endl;
    });
    std::string error;
    if (!host.load(plugin, error)) {
        std::cerr << "kavo_sarabel_host: " << error << "\n";
        return 1;
    }
    host.entry();
    host.init(hostVersion);

    std::string line;
    for (int number = 1; std::getline(script, line); ++number) {
        std::optional<sarabel::ScriptCommand> command = sarabel::parseScriptLine(line, error);
        if (!error.empty()) {
            std::cerr << "kavo_sarabel_host: line " << number << ": " << error << "\n";
            return 2;
        }
        if (command) host.run(*command);
    }
    return 0;
}
