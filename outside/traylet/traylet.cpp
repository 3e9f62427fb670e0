// traylet: the tray program the interface set-up tool starts and informs. It counts the three
// named events the tool signals and writes scripted tray information messages into the tool's
// mailslot, as the link-quality monitor would. Its script and its counts live in TRAYLET.INI
// in the Windows directory:
//
//   [Messages]   Count=n, Message1..n = the bytes of each message in hexadecimal ("00 01 ...";
//                blanks are ignored), written once the mailslot opens, in order
//   [Counts]     OlmstaveWlandDialog, OlmstaveDoReportFile, TrayNotifyEvent: how often each
//                event was seen signalled
//
// It runs while the process that started it runs (a tray program lives with its session; this
// stand-in ends with the program that started it, so no test or demo leaves one behind), or
// until it gets SIGTERM or SIGINT.
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win/ini_file.h"
#include "win/mailslot.h"
#include "win/named_objects.h"
#include "win/process.h"
#include "win/sync.h"

namespace {

constexpr const char* kScript = "TRAYLET.INI";
constexpr const char* kMailslot = "\\\\.\\mailslot\\BRENLOW_ROLTVCI_TRAYINFO";
constexpr const char* kEvents[] = {"OlmstaveWlandDialog", "OlmstaveDoReportFile",
                                   "TrayNotifyEvent"};
constexpr uint32_t kPollMs = 100;

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) {
    stopRequested = 1;
}

std::vector<uint8_t> bytesOfHex(const std::string& text) {
    std::vector<uint8_t> bytes;
    int high = -1;
    for (char c : text) {
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(uint8_t(high << 4 | v));
            high = -1;
        }
    }
    return bytes;
}

std::vector<std::vector<uint8_t>> scriptedMessages() {
    const win::IniFile script(kScript);
    std::vector<std::vector<uint8_t>> messages;
    const int32_t count = script.getInt("Messages", "Count", 0);
    for (int32_t i = 1; i <= count; ++i)
        messages.push_back(
            bytesOfHex(script.getString("Messages", "Message" + std::to_string(i))));
    return messages;
}

}  // namespace

int main() {
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    const uint32_t parent = uint32_t(::getppid());

    std::vector<std::shared_ptr<win::NamedEvent>> events;
    std::vector<win::Waitable*> waitables;
    for (const char* name : kEvents) {
        events.push_back(win::NamedEvent::create(name, false, false));
        if (!events.back()) return 1;
        waitables.push_back(events.back().get());
    }
    std::vector<std::vector<uint8_t>> pending = scriptedMessages();

    while (!stopRequested && win::isProcessAlive(parent)) {
        if (!pending.empty()) {
            if (auto slot = win::MailslotClient::open(kMailslot)) {
                for (const auto& message : pending) slot->write(message);
                pending.clear();
            }
        }
        const uint32_t r = win::waitForObjects(waitables, false, kPollMs);
        if (r < std::size(kEvents)) {
            const win::IniFile script(kScript);
            const int32_t seen = script.getInt("Counts", kEvents[r], 0);
            script.setInt("Counts", kEvents[r], seen + 1);
        }
    }
    return 0;
}
