// kavo_sarabel_host: the diagnostic runtime host as a scriptable program. It loads a plug-in,
// calls its Entry and its Init with the host version, then runs a script (host_script.h)
// and prints one line per call with its result and, for a pop, the value it got:
//
//   kavo_sarabel_host [--host-version V] [--vehicle FOLDER [--vehicle-memory FOLDER]]
//                     PLUGIN [SCRIPT]
//
// PLUGIN is a system name ("GORVIN.DLL", looked up beside the program and on the library
// path) or a native path; SCRIPT is a file, or standard input when missing or "-". The host
// version defaults to 0x100. The plug-in's message boxes are answered by the script's "box"
// lines and printed where they happen.
//
// --vehicle hosts the workshop's simulated vehicle that kavo_vehicle_gen wrote into FOLDER in
// this process, on the RP1210A vendor stand-in, for the plug-in to reach through that library
// (vehicle_attachment.h); --vehicle-memory writes each module's calibration memory into a
// folder when the plug-in has been unloaded ("<module key>.bin").
//
// Exit codes: 0 when the script ran to its end (whatever the plug-in answered), 1 when the
// plug-in cannot be loaded or lacks an export, or the vehicle cannot be hosted or its memory
// written, 2 for a bad command line or script line.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

#include "host_script.h"
#include "plugin_host.h"
#include "vehicle_attachment.h"
#include "win/command_line.h"

namespace {

bool parseHostVersion(std::string_view text, uint32_t& value) {
    const std::string digits(text);
    char* end = nullptr;
    unsigned long long v = std::strtoull(digits.c_str(), &end, 0);
    if (digits.empty() || *end != '\0' || v > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// Loads the plug-in, calls Entry and Init and runs the script; the exit code.
int runPlugin(const std::string& plugin, uint32_t hostVersion, std::istream& script) {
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

}  // namespace

int main(int argc, char** argv) {
    uint32_t hostVersion = 0x100;
    std::string plugin, scriptFile = "-", vehicleFolder, memoryFolder;
    int operands = 0;
    win::CommandLine commandLine(
        "kavo_sarabel_host",
        "[--host-version V] [--vehicle FOLDER [--vehicle-memory FOLDER]] PLUGIN [SCRIPT]",
        "Loads the plug-in, calls Entry and Init, then runs the script "
        "(standard input when\nSCRIPT is missing or -): push, pop, run, init "
        "and box lines.");
    commandLine
        .option("--host-version", "V", "the host version Init is given (default 0x100)",
                [&](std::string_view value) { return parseHostVersion(value, hostVersion); })
        .option("--vehicle", "FOLDER",
                "host the simulated vehicle kavo_vehicle_gen wrote into FOLDER",
                [&](std::string_view value) {
                    vehicleFolder = value;
                    return !value.empty();
                })
        .option("--vehicle-memory", "FOLDER",
                "write the vehicle's calibration memory into FOLDER at the end",
                [&](std::string_view value) {
                    memoryFolder = value;
                    return !value.empty();
                })
        .operands("PLUGIN [SCRIPT]",
                  "the plug-in, by system name (\"GORVIN.DLL\") or path, and the script file",
                  [&](std::string_view value) {
                      if (operands == 0) plugin = value;
                      if (operands == 1) scriptFile = value;
                      ++operands;
                      return true;
                  });
    if (auto exit = commandLine.parse(argc, argv)) return *exit;
    if (operands > 2) return commandLine.refuse("too many arguments");
    if (plugin.empty()) return commandLine.refuse("no plug-in named");
    if (!memoryFolder.empty() && vehicleFolder.empty())
        return commandLine.refuse("--vehicle-memory needs --vehicle");

    std::ifstream file;
    if (scriptFile != "-") {
        file.open(scriptFile);
        if (!file) return commandLine.refuse("cannot read " + scriptFile);
    }
    std::istream& script = scriptFile == "-" ? std::cin : file;

    sarabel::VehicleAttachment vehicle;
    std::string error;
    if (!vehicleFolder.empty() && !vehicle.attach(vehicleFolder, error)) {
        std::cerr << "kavo_sarabel_host: " << error << "\n";
        return 1;
    }
    const int exit = runPlugin(plugin, hostVersion, script);
    if (!vehicle.detach(memoryFolder, error)) {
        std::cerr << "kavo_sarabel_host: " << error << "\n";
        return exit != 0 ? exit : 1;
    }
    return exit;
}
