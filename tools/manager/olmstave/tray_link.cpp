// Traylet, its mailslot and its events.
#include "tray_link.h"

#include <algorithm>

#include "base/byte_order.h"
#include "win/path_case.h"
#include "win/process.h"

namespace olmstave {

// Starts the tray program and takes in the messages it sends. Draining the mailslot leaves the
// newest message in a fixed record, and the counters are decoded from it on demand as
// little-endian 32-bit values. The offset must leave four bytes: the last counter, at 20, ends
// exactly at the record's 24.
uint32_t TrayRecord::counter(size_t at) const {
    return base::readLe32(&bytes[at]);
}

std::optional<uint32_t> startTrayProgram(const std::filesystem::path& programFolder) {
    for (const win::ProcessEntry& p : win::processSnapshot())
        if (win::exeNameMatches(p.exeName, kTrayProgram)) return std::nullopt;
    // Programs carry no ".exe" here; the file is found without regard to case.
    const std::filesystem::path program = win::matchPathCase(programFolder / "traylet");
    std::error_code ec;
    // The error-code form reports a missing file as false instead of throwing.
    if (!std::filesystem::is_regular_file(program, ec)) return std::nullopt;
    std::optional<win::Process> started = win::Process::spawn({program.string()});
    if (!started) return std::nullopt;
    return started->id();
}

TrayMailslot TrayMailslot::create() {
    TrayMailslot t;
    t.slot_ = win::MailslotServer::create(kTrayMailslot, 0);
    return t;
}

void TrayMailslot::drain(TrayRecord& record) {
    if (!slot_) return;
    while (slot_->info().nextSize != win::MAILSLOT_NO_MESSAGE) {
        const std::optional<std::vector<uint8_t>> message = slot_->read();
        if (!message) break;
        // Cleared for each message, so a short one leaves no bytes of its predecessor. When no
        // message waits, the record keeps its old contents.
        record.bytes.fill(0);
        std::copy_n(message->begin(), std::min(message->size(), TrayRecord::kSize),
                    record.bytes.begin());
    }
}

std::shared_ptr<win::NamedEvent> trayEvent(const char* name) {
    return win::NamedEvent::create(name, false, false);
}

}  // namespace olmstave
