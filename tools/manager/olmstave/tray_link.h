// The link to the tray program Traylet: starting it, the mailslot through which it reports the
// WLAN link quality, and the named events by which the manager informs it.
//
// Traylet is started from the program's folder only, never through the current folder or the
// search path, and only when no process of that name runs. Its mailslot is read without
// waiting: each reading takes every waiting message, and the tray record keeps the newest. A
// message of another length fills the record from its start (the rest of the record zero); a
// longer one keeps its first 24 bytes and still leaves the mailslot.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "win/mailslot.h"
#include "win/named_objects.h"

namespace olmstave {

inline constexpr const char* kTrayProgram = "Traylet.exe";
inline constexpr const char* kTrayMailslot = "\\\\.\\mailslot\\BRENLOW_ROLTVCI_TRAYINFO";
// The events (auto-reset, not signalled) the tray program waits on.
inline constexpr const char* kQualityIndicatorEvent = "OlmstaveWlandDialog";
inline constexpr const char* kReportFileEvent = "OlmstaveDoReportFile";
inline constexpr const char* kTrayNotifyEvent = "TrayNotifyEvent";

// The tray information message: counters of the link-quality samples by rating.
struct TrayRecord {
    static constexpr size_t kSize = 24;
    std::array<uint8_t, kSize> bytes{};

    uint32_t excellent() const { return counter(8); }
    uint32_t good() const { return counter(12); }
    uint32_t poor() const { return counter(16); }
    uint32_t disconnected() const { return counter(20); }

  private:
    uint32_t counter(size_t at) const;
};

// Starts the tray program of the program's folder when none runs; the id of the process
// started, nothing when none was (one runs, or it is missing).
std::optional<uint32_t> startTrayProgram(const std::filesystem::path& programFolder);

class TrayMailslot {
  public:
    // The mailslot; without it (another holder, a bad runtime folder) readings find nothing.
    static TrayMailslot create();
    bool isOpen() const { return slot_.has_value(); }
    // Reads every waiting message into the record.
    void drain(TrayRecord& record);

  private:
    std::optional<win::MailslotServer> slot_;
};

// A tray event by name, created or opened; null when it cannot be.
std::shared_ptr<win::NamedEvent> trayEvent(const char* name);

}  // namespace olmstave
