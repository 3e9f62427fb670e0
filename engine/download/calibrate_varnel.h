// CCalibrateVarnel: the older Varnel generation (ECM types 1 to 4), programmed through a RAM
// window. The module cannot take program memory writes directly: the calibrator opens a window
// (tokens 3, 4 and 5 name the RAM buffer, the destination and the size in words; command 65 has
// the module fill the buffer from the destination), writes into the buffer and commits it
// (command 81 copies the buffer to the destination). Everything reaches program memory that
// way: the image, the header-record patches, the calibration range and the download marker.
//
// The download marker (parameter 26) reads 0xC34B from before the first write until the header
// records and the audit trail are in, and 0xFFFF after; a failure leaves it at 0xC34B, so the
// next job sees the unfinished download. A blank module, or one that reports itself busy
// (parameter 27 bit 7), is restarted at the end with the restart value of the Dovrel setting
// (kVarnelSettingsSection, kVarnelRestartValueKey; 0x0001 when missing).
//
// The window is one per process, shared by every object of this class, as the module family's
// tooling has always kept it. Every wait goes through the process clock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "calibrate_ecm.h"

namespace download {

struct VarnelRamWindow;

inline constexpr char kVarnelSettingsSection[] = "Varnel";
inline constexpr char kVarnelRestartValueKey[] = "RestartValue";
inline constexpr uint16_t kVarnelDefaultRestartValue = 0x0001;

// The codes of the Varnel download besides the base's.
enum VarnelResultCode : int32_t {
    kVarnelReadBackFailed = 11,
    kVarnelBootCheckFailed = 23,
    kVarnelImageWriteFailed = 25,
    kVarnelPatchNotVerified = 34,
    kVarnelAuditTrailFailed = 35,
    kVarnelEndMarkerFailed = 36,
    kVarnelStatusUnreadable = 37,
    kVarnelRestartFailed = 38,
    kVarnelImageMismatch = 39,
};

// What the window is asked to do (WriteThroughWindow's mode bits). The single writes of the
// preparation, the download marker and the header records each open a window, write their
// bytes and commit them: open + write + commit (7). Open + commit alone (5) would write
// nothing and report the write as done.
enum VarnelWindowMode : uint32_t {
    kWindowOpen = 1,
    kWindowWrite = 2,
    kWindowCommit = 4,
};

// Where a window write goes: `length` bytes from program-memory `address`.
struct VarnelWindowTarget {
    uint32_t address = 0;
    uint32_t length = 0;
};

class CCalibrateVarnel : public CCalibrateEcm {
  public:
    CCalibrateVarnel(CCalibrationSettings* settings, CUIFeedback* feedback);

    // Slot 4: the download with the audit trail inside the load; no mandatory tokens, no
    // blocking table, no pause after closing the device. Gives failed().
    bool Send() override;
    // Slot 5: 1 when the module holds a program that finished its download.
    uint32_t ReadEcmState() override;
    // Command 102 (twice at most) on a module with a program, then GetID and the software
    // identifier: "EC" or "CE" end program memory at 0xBFFF, "94" at 0x9FFF with the RAM buffer
    // registers elsewhere. A failure sets `failed` and is returned.
    int32_t VerifyCorrectEcm() override;
    // The header records with the table exactly as the file holds it (which may be empty).
    std::vector<std::string> GetHdrRecs(const std::u16string& fileName) override;
    // Boot check, header records, preparation, image, patches, audit trail, end marker and
    // restart; 0 or a code of VarnelResultCode (or the base's), with `failed` set.
    int32_t LoadCore() override;
    // Reads the identifier; accepts any.
    int32_t GetID() override;
    std::u16string GetEcmName() override;

    // Reads the module's bytes the header records name into their nodes and checks the
    // compare records; 0, 14, 28 or 29, stopping at the first.
    int32_t ProcessAllHdrRecs();
    // Writes `data` for `target` through the RAM window as `mode` says (VarnelWindowMode);
    // the target's length, or 0 on any failure.
    uint32_t WriteThroughWindow(uint32_t mode, const VarnelWindowTarget& target,
                                std::span<const uint8_t> data);
    // Writes `image` from program address 0x8000, reads it back and starts the new program;
    // 0, 11, 25, 39 or a failed command's result after two passes.
    int32_t XferCalData(std::span<const uint8_t> image);

    uint32_t memoryEnd() const { return memoryEnd_; }

  protected:
    // The bytes a header record leaves for programming.
    struct VarnelRecordNode {
        char type = 0;
        char mode = 0;
        uint16_t address = 0;
        uint16_t item = 0;
        uint32_t condition = 0;
        bool applies = false;
        // Copy records: where in program memory the bytes go.
        char imageMode = 0;
        uint16_t imageAddress = 0;
        uint16_t imageOffset = 0;
        std::vector<uint8_t> bytes;
    };

    uint32_t memoryEnd_ = 0xBFFF;
    uint16_t restartValue_ = kVarnelDefaultRestartValue;
    // Where the module names its RAM buffer's base and size.
    uint32_t bufferBaseName_;
    uint32_t bufferSizeName_;
    std::vector<VarnelRecordNode> nodes_;

  private:
    // 1 when the probe words at 0x8000 + 0x200 k differ from 3 k (a programmed module), 0 for
    // a blank one, nothing when a read failed.
    std::optional<bool> ProbeProgrammed();
    bool AppliesToModule(uint32_t condition, uint16_t item) const;
    int32_t ProcessRecord(const std::string& record, VarnelRecordNode& node);
    // The window's steps, under its lock; false on failure.
    bool OpenWindowLocked(VarnelRamWindow& window, uint32_t address);
    bool CommitWindowLocked(const VarnelRamWindow& window);
    int32_t XferPass(std::span<const uint8_t> image);
    // Program memory as the window sees it (the 0x9FFF module maps 0xD000-0xEFFF lower).
    uint32_t WindowAddress(uint32_t address) const;
    // Reads `expected` back from program memory in 128-byte pieces; nothing when a read failed.
    std::optional<bool> ReadsBack(uint32_t address, std::span<const uint8_t> expected);
    // Command 64 or 105, command 102 and command 80 with its reconnects; 0 or a result.
    int32_t StartNewProgram();
    int32_t SendRunCommand();
    // Writes `bytes` to program memory through a window of their own and reads them back.
    bool WriteVerified(uint32_t address, std::span<const uint8_t> bytes);
    // Writes the download marker through the window.
    bool WriteMarker(uint16_t value);
    // LoadCore's stages; each 0 or the code that ends it.
    int32_t BootCheck();
    int32_t Prepare();
    int32_t ProgramHeaderRecords();
    int32_t Finish();
    int32_t Restart();
};

}  // namespace download
