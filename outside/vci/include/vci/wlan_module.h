// The WLAN module inside the box, as the PC reaches it through the system-mode monitor: the
// monitor enters a mode (FF 50 03 00 letter flag), passes text to the module (FF 50 04 00 text)
// and leaves (FF 50 05 00). Everything the module prints goes to the PC as telegrams of its
// own on channel 0, with no header; passing text gets no answer from the monitor.
//
// Mode y (and z) is the module's console: it prints the prompt "0>" on entry and after every
// line; "VS" prints the module's version, "GM" its MAC address, anything else "?".
// Mode w is the boot loader, in this order:
//   "!DL\n"   -> "G\n", then everything is boot-loader bytes until a telegram that is only "\n",
//                which ends the download and prints "$";
//   "\n" -> "$"; "vers\n" -> the loader's version line and "$"; "lssect\n" -> the sector
//                list and "$"; "erase_pfsec <hex>...\n" -> erases those sectors, "$";
//   "dlraw pf <hex>\n" -> "C", then XMODEM-CRC frames of 133 bytes into that erased section,
//                each checked (block number, complement, CRC-16/XMODEM) and answered 06;
//                04 0A ends the section (06) and keeps it as flashed;
//   "reboot\n" -> no answer; the module leaves the boot loader.
// A refused step cancels with 18 18 "E" and four decimal digits (the loader's error number).
//
// Faults, each scripted before the step they spoil: a frame cancelled with an error number, the
// end of a section cancelled (with or without a number), another loader version, a "vers"
// answer without "$", silence from a given frame on, a MAC answer with six colons, output cut
// into chunks of a few bytes. Not thread-safe: the monitor's owner serialises its calls.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace vci {

// CRC-16/XMODEM: polynomial 0x1021, start 0, no reflection, no final XOR.
uint16_t xmodemCrc(std::span<const uint8_t> data);

struct WlanModuleScript {
    std::string version = "0650";  // four characters; "VS" prints them as halves swapped
    std::string versionAnswer;     // the whole answer to "VS" instead (empty: built as above)
    std::string mac = "00:20:4A:8C:12:34";
    std::string loaderVersion = "9.99";
};

struct WlanModuleFaults {
    int32_t cancelFrame = -1;  // the frame with this number (from 0, all sections) is cancelled
    uint16_t cancelFrameError = 13;
    bool cancelEnd = false;  // the next end of a section is cancelled
    std::optional<uint16_t> cancelEndError;
    bool versWithoutPrompt = false;  // "vers" is answered without its "$"
    int32_t silentFromFrame = -1;    // from this frame on the module answers nothing
    int32_t sixColonsAtQuery = -1;   // the MAC answer of this "GM" (from 1) holds six colons
    size_t chunkSize = 0;            // output goes out in chunks of this size (0: whole)
};

class WlanModule {
  public:
    static constexpr uint32_t kSectionSize = 0x10000;
    static constexpr uint8_t kAck = 0x06;
    static constexpr uint8_t kCancel = 0x18;

    explicit WlanModule(WlanModuleScript script = {}) : script_(std::move(script)) {}

    WlanModuleScript& script() { return script_; }
    WlanModuleFaults& faults() { return faults_; }

    // Mode entry and exit as the monitor passes them on; a letter the module does not know is
    // refused (false).
    bool enter(uint8_t letter);
    void leave();
    char mode() const { return mode_; }  // 0 when no mode is entered

    // Text for the module; its output, as the telegrams that go to the PC.
    std::vector<std::vector<uint8_t>> input(std::span<const uint8_t> text);
    // What the module prints right after a mode was entered.
    std::vector<std::vector<uint8_t>> entryOutput();

    // What the boot loader received and flashed.
    const std::vector<uint8_t>& bootLoader() const { return bootLoader_; }
    // The flashed bytes of a section by its start address (whole frames, fill included).
    std::optional<std::vector<uint8_t>> section(uint32_t address) const;
    uint32_t framesSeen() const { return framesSeen_; }
    uint32_t reboots() const { return reboots_; }
    uint32_t erases() const { return erases_; }
    uint32_t queries() const { return queries_; }  // "GM" lines

  private:
    enum class Loader { waiting, download, prompt, xmodem };
    std::vector<std::vector<uint8_t>> out(const std::string& text) const;
    std::vector<std::vector<uint8_t>> consoleLine(const std::string& line);
    std::vector<std::vector<uint8_t>> loaderInput(std::span<const uint8_t> text);
    std::vector<std::vector<uint8_t>> loaderCommand(const std::string& line);
    std::vector<std::vector<uint8_t>> xmodemInput(std::span<const uint8_t> text);
    std::vector<std::vector<uint8_t>> cancel(uint16_t error, bool twice = true) const;

    WlanModuleScript script_;
    WlanModuleFaults faults_;
    char mode_ = 0;
    std::string line_;
    Loader loader_ = Loader::waiting;
    std::vector<uint8_t> bootLoader_;
    std::set<uint32_t> erased_;
    std::map<uint32_t, std::vector<uint8_t>> flashed_;
    uint32_t target_ = 0;
    std::vector<uint8_t> incoming_;
    uint8_t nextBlock_ = 1;
    uint32_t framesSeen_ = 0;
    uint32_t reboots_ = 0;
    uint32_t erases_ = 0;
    uint32_t queries_ = 0;
};

}  // namespace vci
