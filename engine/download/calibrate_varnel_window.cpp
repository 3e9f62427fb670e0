// CCalibrateVarnel: the RAM window and the image written through it.
//
// The window is process-wide (one buffer of one module family, as its tooling defines it); its
// lock is held for one WriteThroughWindow call, and the ...Locked steps run under it.
#include <algorithm>
#include <array>
#include <mutex>

#include "calibrate_ecm_texts.h"
#include "calibrate_varnel.h"
#include "calibrate_varnel_params.h"
#include "calibration_result_code.h"
#include "communicator.h"

namespace download {

// The RAM buffer, where in program memory the open window goes, and how much of the buffer it
// uses.
struct VarnelRamWindow {
    // Module address of the buffer, read from the module anew on each open.
    uint32_t base = 0;
    uint32_t size = 0;
    // Program memory address that the byte at base stands for; it can be one below the address
    // asked for, because of the parity rule in OpenWindowLocked.
    uint32_t destination = 0;
    // One past the last usable buffer byte. It is 0 until the first open, so a write that comes
    // before one cannot fit and opens a window itself.
    uint32_t end = 0;
};

namespace {

// The window outlives a single call: a piece written without kWindowOpen goes on in the window an
// earlier call left here. Hold lock for any access to window.
struct SharedRamWindow {
    std::mutex lock;
    VarnelRamWindow window;
};

// The function-local static is built once, on first use, and the language makes that construction
// thread-safe.
SharedRamWindow& sharedRamWindow() {
    static SharedRamWindow shared;
    return shared;
}

// Unit of both the writes and the read-back comparison; a mismatch therefore costs a rewrite of at
// most 128 bytes.
constexpr size_t kPieceSize = 128;
constexpr int32_t kXferPasses = 2;
// Counts mismatches in a row on one piece. The fourth ends the pass, so a piece is rewritten at
// most three times.
constexpr int32_t kMismatchLimit = 4;
constexpr int32_t kRunCommandReconnects = 2;
// The short module sees this range of program memory lower by kShortModuleShift.
constexpr uint32_t kShortModuleShiftedFrom = 0xD000;
// Inclusive end: 0xD000 maps to 0x8000 and 0xEFFF to 0x9FFF.
constexpr uint32_t kShortModuleShiftedTo = 0xEFFF;
constexpr uint32_t kShortModuleShift = 0x5000;

// Low byte first, the order in which the window parameters are written. Bits above the sixteenth
// are dropped.
std::array<uint8_t, 2> bytesOf(uint32_t word) {
    return {uint8_t(word), uint8_t(word >> 8)};
}

}  // namespace

// Translates an image address to the one used with the module. Writing and reading back both go
// through here, so callers pass unshifted addresses; shifting one before the call could shift it
// twice or compare the wrong place.
uint32_t CCalibrateVarnel::WindowAddress(uint32_t address) const {
    if (memoryEnd_ == varnel::kShortMemoryEnd && address >= kShortModuleShiftedFrom &&
        address <= kShortModuleShiftedTo)
        return address - kShortModuleShift;
    return address;
}

// Asks the module for its buffer, works out the window that starts at address, tells the module
// about it and then opens it. The window is filled in before the module has accepted it, so after
// a false its fields may already be the new ones.
bool CCalibrateVarnel::OpenWindowLocked(VarnelRamWindow& window, uint32_t address) {
    std::array<uint8_t, 2> base{};
    std::array<uint8_t, 2> size{};
    if (communicator_->MemoryRequest(kReadByName, bufferBaseName_, base.data(), 2) != 2 ||
        communicator_->MemoryRequest(kReadByName, bufferSizeName_, size.data(), 2) != 2)
        return false;
    // With a base of 0x0401 and an address of 0x8000 the parities differ, so the destination
    // becomes 0x7FFF and the first data byte lands at offset 1.
    window.base = varnel::wordOf(base.data());
    // The module copies whole words: the destination keeps the buffer's parity.
    window.destination = (address ^ window.base) & 1 ? address - 1 : address;
    // memoryEnd_ is the last valid address, hence the + 1 in the cut below: with an end of 0xFFFF
    // and a destination of 0xFFC0, at most 0x40 bytes remain.
    window.size = varnel::wordOf(size.data());
    // A window in program memory ends with it.
    if (window.destination <= memoryEnd_)
        window.size = std::min<uint32_t>(window.size, memoryEnd_ + 1 - window.destination);
    window.end = window.base + window.size;
    // The module is given the length in words, so the byte size is halved. CommitWindowLocked
    // reads back the same three parameters and has to derive them in the same way.
    for (const auto& [parameter, value] :
         {std::pair{varnel::kWindowBuffer, window.base},
          std::pair{varnel::kWindowDestination, window.destination},
          std::pair{varnel::kWindowWords, window.size / 2}}) {
        std::array<uint8_t, 2> bytes = bytesOf(value);
        if (communicator_->MemoryRequest(kWriteByName, FindEcmParameter(parameter)->address,
                                         bytes.data(), 2) != 2)
            return false;
    }
    // Sent last, since the command acts on the parameters written above.
    return communicator_->Command(varnel::kCommandOpenWindow) == 0;
}

// Reads the three parameters back before copying. True means either that the window was copied or
// that the module's parameters no longer match it and nothing was sent; false means that a read or
// the command failed.
bool CCalibrateVarnel::CommitWindowLocked(const VarnelRamWindow& window) {
    bool same = true;
    for (const auto& [parameter, value] :
         {std::pair{varnel::kWindowBuffer, window.base},
          std::pair{varnel::kWindowDestination, window.destination},
          std::pair{varnel::kWindowWords, window.size / 2}}) {
        std::array<uint8_t, 2> bytes{};
        if (!ReadEcmParameter(parameter, bytes)) return false;
        // Compared in 16 bits because only the low two bytes were written.
        same = same && varnel::wordOf(bytes.data()) == uint16_t(value);
    }
    // A window the module no longer holds is not copied.
    return !same || communicator_->Command(varnel::kCommandCommitWindow) == 0;
}

uint32_t CCalibrateVarnel::WriteThroughWindow(uint32_t mode, const VarnelWindowTarget& target,
                                              std::span<const uint8_t> data) {
    const uint32_t address = WindowAddress(target.address);
    SharedRamWindow& shared = sharedRamWindow();
    // Held across the open, the write and the commit, so that another calibrator cannot move the
    // window between them.
    std::lock_guard<std::mutex> hold(shared.lock);
    VarnelRamWindow& window = shared.window;
    if ((mode & kWindowOpen) && !OpenWindowLocked(window, address)) return 0;
    if (mode & kWindowWrite) {
        // The first test keeps the unsigned subtraction from wrapping. With base 0x0400,
        // destination 0x8000 and end 0x0500, 128 bytes at 0x8080 end exactly at 0x0500 and fit;
        // the next piece, at 0x8100, does not.
        const auto fits = [&] {
            return address >= window.destination &&
                   window.base + (address - window.destination) + data.size() <= window.end;
        };
        // The old window is committed before the new one opens, otherwise the pieces collected in
        // the buffer would be lost. This is how a run of writes moves through program memory
        // without the caller tracking the buffer size.
        if (!fits() && (!CommitWindowLocked(window) || !OpenWindowLocked(window, address)))
            return 0;
        // Data larger than the whole buffer would run over the module's RAM.
        if (!fits()) return 0;
        const auto length = uint16_t(data.size());
        if (communicator_->MemoryRequest(kWriteByAddress,
                                         window.base + (address - window.destination),
                                         const_cast<uint8_t*>(data.data()), length) != length)
            return 0;
    }
    if ((mode & kWindowCommit) && !CommitWindowLocked(window)) return 0;
    return target.length;
}

// Compares program memory with expected piece by piece. No value means a read failed, which the
// caller treats as an error; false means the bytes differ, which it answers with a rewrite.
std::optional<bool> CCalibrateVarnel::ReadsBack(uint32_t address,
                                                std::span<const uint8_t> expected) {
    std::array<uint8_t, kPieceSize> piece{};
    for (size_t at = 0; at < expected.size(); at += kPieceSize) {
        const auto length = uint16_t(std::min(kPieceSize, expected.size() - at));
        if (communicator_->MemoryRequest(kReadByAddress, WindowAddress(address + uint32_t(at)),
                                         piece.data(), length) != length)
            return std::nullopt;
        if (!std::equal(piece.begin(), piece.begin() + length, expected.begin() + long(at)))
            return false;
    }
    return true;
}

// Sends the command up to three times, reconnecting before each repeat. The result of the last
// send is what counts.
int32_t CCalibrateVarnel::SendRunCommand() {
    int32_t result = communicator_->Command(varnel::kCommandResume);
    for (int32_t i = 0; i < kRunCommandReconnects && result != 0; ++i) {
        communicator_->Reconnect(false);
        result = communicator_->Command(varnel::kCommandResume);
    }
    return result;
}

// A refused run command ends here with its code. The answer to the identity command is not used;
// the outcome is that of the resume command.
int32_t CCalibrateVarnel::StartNewProgram() {
    const uint16_t run = memoryEnd_ == varnel::kShortMemoryEnd ? varnel::kCommandRunShortProgram
                                                               : varnel::kCommandRunProgram;
    if (const int32_t result = communicator_->Command(run)) return result;
    communicator_->Command(varnel::kCommandCheckIdentity);
    return SendRunCommand();
}

// One full attempt: write the whole image, compare it piece by piece and repair what differs, then
// start the program. The new program is started only after every piece has matched.
int32_t CCalibrateVarnel::XferPass(std::span<const uint8_t> image) {
    const std::u16string text = ResourceText(kTextWritingModules);
    ReportProgress(text, 0);
    // Rounds up: 300 bytes give three pieces of 128, 128 and 44.
    const size_t pieces = (image.size() + kPieceSize - 1) / kPieceSize;
    // At least 1, so that an image shorter than one piece does not divide by zero.
    const double steps = double(std::max<size_t>(image.size() / kPieceSize, 1));
    double progress = 0;
    const auto pieceAt = [&](size_t i) {
        return image.subspan(i * kPieceSize, std::min(kPieceSize, image.size() - i * kPieceSize));
    };
    const auto targetOf = [&](size_t i) {
        return VarnelWindowTarget{varnel::kProgramStart + uint32_t(i * kPieceSize),
                                  uint32_t(pieceAt(i).size())};
    };
    for (size_t i = 0; i < pieces; ++i) {
        // Only the first piece asks for an open; later ones move the window when they no longer
        // fit. The last piece adds the commit, without which the end of the image would stay in
        // RAM. A single piece carries all three flags.
        uint32_t mode = i == 0 ? kWindowOpen | kWindowWrite : kWindowWrite;
        if (i + 1 == pieces) mode |= kWindowCommit;
        if (WriteThroughWindow(mode, targetOf(i), pieceAt(i)) != pieceAt(i).size())
            return kVarnelImageWriteFailed;
        progress += 50 / steps;
        ReportProgress(text, int32_t(progress));
    }
    int32_t mismatches = 0;
    // The index moves on only after a match, so a rewritten piece is read again before the next
    // one is looked at.
    for (size_t i = 0; i < pieces;) {
        const std::optional<bool> same = ReadsBack(targetOf(i).address, pieceAt(i));
        if (!same) return kVarnelReadBackFailed;
        if (*same) {
            mismatches = 0;
            ++i;
            progress += 45 / steps;
            ReportProgress(text, int32_t(progress));
            continue;
        }
        if (++mismatches == kMismatchLimit) return kVarnelImageMismatch;
        // The repair opens, writes and commits for this piece alone, so that the next read finds
        // it in program memory and not just in the buffer.
        if (WriteThroughWindow(kWindowOpen | kWindowWrite | kWindowCommit, targetOf(i),
                               pieceAt(i)) != pieceAt(i).size())
            return kVarnelImageWriteFailed;
    }
    return StartNewProgram();
}

// Repeats the entire pass once if the first did not succeed, whatever its error was; the code of
// the last pass is returned.
int32_t CCalibrateVarnel::XferCalData(std::span<const uint8_t> image) {
    int32_t result = kVarnelImageWriteFailed;
    for (int32_t pass = 0; pass < kXferPasses && result != kCalibrationOk; ++pass)
        result = XferPass(image);
    if (result == kCalibrationOk) ReportProgress(ResourceText(kTextWritingModules), 100);
    Log(1, result, "XferCalData()");
    return result;
}

}  // namespace download
