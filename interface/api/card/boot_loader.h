// The card boot loader: boots a PC card without firmware in flash (board types 0, 1, 2, 4, 5,
// 7). It halts the card, tests its memory (with verification), writes the boot file and the
// load file straight into the window, releases the card, feeds the system file record by
// record to the boot code now running on the card, and ends with the start command; board
// type 0 then waits for the firmware's ready byte.
//
// Each step writes its line to the load log; the first failing step ends the boot with its
// text ("Error: " ...) and code kept. Runs on the loader's thread; the card is reached through
// the card driver library and the mapped window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kavolib::card {

struct BootSettings {
    uint16_t boardType = 0;
    uint32_t card = 0;          // card handle
    uint8_t* window = nullptr;  // mapped window, nullptr when there is none
    uint32_t windowSize = 0;
    std::string firmwareDirectory;  // with its trailing separator
    std::string bootFile, loadFile, systemFile;
    uint8_t startOption = 0;
    bool verify = true;
    bool waitForReady = true;
};

class BootLoader {
  public:
    using Log = std::function<void(std::string_view line)>;
    BootLoader(BootSettings settings, Log log);

    // True when every step succeeded (a missing start address only warns).
    bool boot();
    int32_t errorCode() const { return code_; }
    const std::string& errorText() const { return text_; }

  private:
    struct Board;
    bool fail(int32_t code, std::string text);
    bool initialise();
    bool halt();
    bool testMemory();
    bool loadFile(const std::string& kind, const std::string& name, uint32_t base, uint32_t offset);
    bool release();
    bool feedSystemFile();
    bool waitResponse(uint32_t sinceTick, bool first);
    bool startProgram(uint32_t address);
    bool waitReady();
    bool control(uint32_t code, const char* name);
    void put8(uint32_t offset, uint8_t value);

    BootSettings s_;
    Log log_;
    const Board* board_ = nullptr;
    uint32_t lastCommand_ = 0;
    int32_t code_ = 0;
    std::string text_;
};

}  // namespace kavolib::card
