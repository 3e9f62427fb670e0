// The card boot loader (contract in card/boot_loader.h).
#include "card/boot_loader.h"

#include <cstdio>

#include "base/clock.h"
#include "card/dpram_access.h"
#include "card/sbf_file.h"
#include "mirrow/mirrow.h"

namespace kavolib::card {

// Where the boot code expects things, by board type.
struct BootLoader::Board {
    uint16_t type;
    // Bytes the pattern test covers from the window's start. initialise demands a window at least
    // this large even without verification, which also bounds the record area: for type 7, 4096 +
    // 12223 = 16319 of 16367.
    uint32_t testSize;
    // All five are window offsets. For type 0 the record area at 16 plus 4032 bytes ends at 0xFD0,
    // just below the command word.
    uint32_t command, descriptor, response, checksum, recordArea;
    uint32_t maxRecord;
    // The card's own address of window offset 0. The boot code gets source addresses in this form:
    // for type 0 a record at offset 16 is announced as 0xD0010.
    uint32_t cardAddress;
    uint32_t loadOffset;    // window offset of load-file address 0xF600
    int32_t systemFlag;     // 'S' here at program start; -1 none
};

namespace {

constexpr uint32_t kLoadBase = 0xF600;
constexpr uint32_t kResponseMs = 3500;
constexpr uint32_t kReadyPollMs = 200, kReadyMs = 15000, kSettleMs = 280;
constexpr uint32_t kReadyByte = 34;
constexpr uint16_t kCopy = 1, kStart = 3;

// Indexed by board type and used only for the message about an unsupported board, so it also names
// types that have no entry in the board table.
const char* const kBoardNames[] = {"KAVO-Vask", "KAVOcard", "KAVOcard2", "KAVO-WP7", "ED_Jorvast", "KAVOFelwick", "KAVOnet", "KAVOpci"};

std::string format(const char* pattern, const std::string& a = {}, const std::string& b = {}) {
    char line[512];
    std::snprintf(line, sizeof line, pattern, a.c_str(), b.c_str());
    return line;
}

}  // namespace

BootLoader::BootLoader(BootSettings settings, Log log) : s_(std::move(settings)), log_(std::move(log)) {}

// Keeps code and text for the caller, logs the text and returns false, so a step can end with
// "return fail(...)".
bool BootLoader::fail(int32_t code, std::string text) {
    code_ = code;
    text_ = std::move(text);
    log_(text_);
    return false;
}

// Drops a write beyond the window. initialise checks the boot code's words and the test size but
// not the control offsets such as 0x2000, so those go through here.
void BootLoader::put8(uint32_t offset, uint8_t value) {
    if (offset < s_.windowSize) store8(s_.window + offset, value);
}

// The chain stops at the first step that returns false, so board_ is set before its load offset is
// read here. The order matters: the memory test overwrites the window and must come before the
// files, and both files must be in place before the card is released.
bool BootLoader::boot() {
    return initialise() && halt() && testMemory() &&
           loadFile("Boot", s_.bootFile, 0, 0) &&
           loadFile("Load", s_.loadFile, kLoadBase, board_->loadOffset) && release() && feedSystemFile() &&
           waitReady();
}

bool BootLoader::initialise() {
    // Static because board_ keeps pointing into the table after this method returns.
    static const Board boards[] = {
        {0, 4096, 0xFD0, 0xFD2, 0xFE0, 0xFE2, 16, 4032, 0xD0000, 512, 0xFFE},
        {1, 2048, 0x7E0, 0x7E2, 0x7F0, 0x7F2, 16, 2000, 0xD0000, 288, -1},
        {2, 2048, 0x7E0, 0x7E2, 0x7F0, 0x7F2, 16, 2000, 0xD0000, 288, 0xDFF},
        {4, 4096, 0x7E0, 0x7E2, 0x7F0, 0x7F2, 16, 4032, 0x40000, 512, 0},
        {5, 4096, 0xFD0, 0xFD2, 0xFE0, 0xFE2, 16, 4032, 0xD0000, 512, 0},
        {7, 16367, 0xFD0, 0xFD2, 0xFE0, 0xFE2, 4096, 12223, 0x100000, 512, 0x3FFA},
    };
    log_("BOOTLOADER V2.2");
    log_("Card boot loader for PC cards without firmware in flash");
    for (const Board& b : boards)
        if (b.type == s_.boardType) board_ = &b;
    if (!s_.window || s_.windowSize == 0) return fail(16, "Error: cannot access DPRAM");
    if (!board_) return fail(18, format("Unsupported board type %s", s_.boardType < 8 ? kBoardNames[s_.boardType] : std::to_string(s_.boardType)));
    // The boot code's words must lie in the window the card has.
    if (board_->checksum + 2 > s_.windowSize || board_->testSize > s_.windowSize)
        return fail(16, "Error: cannot access DPRAM");
    return true;
}

bool BootLoader::control(uint32_t code, const char* name) {
    if (VCardControlDevice(s_.card, code) == 0) return true;
    return fail(25, std::string("Error occured while using command ") + name);
}

// Types 0, 4 and 5 are halted by writing bytes into the window, types 1, 2 and 7 through the card
// driver. Type 1 has its interrupt enabled first.
bool BootLoader::halt() {
    if (s_.boardType == 1 && !control(MIRROW_CONTROL_ENABLE_INTERRUPT, "VCARD_CONTROL_ENABLE_IRQ")) return false;
    switch (s_.boardType) {
        case 0: put8(0xFFC, 0xAA); break;
        case 4: case 5: put8(0x2000, 0xFF), put8(0x3000, 0xFF); break;
        default: if (!control(MIRROW_CONTROL_HALT, "VCARD_CONTROL_HALT")) return false;
    }
    // The byte the started firmware reports through starts cleared.
    if (s_.boardType == 7) put8(0x3FFA, 0);
    else if (s_.boardType != 1 && s_.boardType != 2) put8(kReadyByte, 0);
    return true;
}

bool BootLoader::testMemory() {
    log_("Testing DPRAM");
    if (!s_.verify) return true;
    // The two patterns are complements, so each bit is checked once as 1 and once as 0. The test
    // destroys the window's contents and leaves 0x55 behind.
    for (uint8_t pattern : {uint8_t(0xAA), uint8_t(0x55)}) {
        for (uint32_t i = 0; i < board_->testSize; ++i) store8(s_.window + i, pattern);
        for (uint32_t i = 0; i < board_->testSize; ++i)
            if (load8(s_.window + i) != pattern) return fail(16, "Error: card DPRAM cannot be accessed correctly");
    }
    return true;
}

bool BootLoader::loadFile(const std::string& kind, const std::string& name, uint32_t base, uint32_t offset) {
    const std::string path = s_.firmwareDirectory + name;
    log_(format("Loading File:%s", path));
    const std::string file = kind + " File";
    // The file kind is joined into the pattern first and the path is filled in afterwards, so the
    // kind must not contain a percent sign. A result outside 0 to 5 is reported with the memory
    // test's text.
    switch (loadDirect(path, s_.window, s_.windowSize, base, offset, board_->maxRecord, s_.verify)) {
        case 0: return true;
        case 1: return fail(6, format(("Error: can't open " + file + " '%s'").c_str(), path));
        case 2: return fail(7, format(("Error: can't read " + file + " '%s'").c_str(), path));
        case 3: return fail(19, format(("Error: " + file + " size exceeds DPRAM size'%s'").c_str(), path));
        case 4: return fail(20, format(("Error: " + file + " '%s' has no Structured Binary Format").c_str(), path));
        case 5: return fail(21, format(("Error: wrong checksum in " + file + " '%s'").c_str(), path));
        default: return fail(16, "Error: card DPRAM cannot be accessed correctly");
    }
}

bool BootLoader::release() {
    // Both words are cleared while the card is still halted. The memory test leaves 0x5555 in
    // them, which could otherwise be taken for a command or a bad response.
    store16(s_.window + board_->response, 0);
    store16(s_.window + board_->command, 0);
    switch (s_.boardType) {
        case 0: put8(0xFFA, 0xAA); break;
        case 4: case 5:
            put8(0x2800, 0xFF);
            if (s_.boardType == 5) base::sleepMs(kSettleMs);
            break;
        default: if (!control(MIRROW_CONTROL_RESET, "VCARD_CONTROL_RESET")) return false;
    }
    // Starts the 3500 ms within which the boot code must give its first response, after any
    // settling time.
    lastCommand_ = base::tickCount();
    return true;
}

// Polls the response word without sleeping until 3500 ms after the last command.
bool BootLoader::waitResponse(uint32_t sinceTick, bool first) {
    uint16_t response = 0;
    // Any nonzero value ends the wait, but only 1 means success. The flag selects the code: 18 for
    // the first response after booting, 8 for one during loading.
    while ((response = load16(s_.window + board_->response)) == 0)
        if (base::tickCount() - sinceTick >= kResponseMs) break;
    if (response == 0)
        return fail(first ? 18 : 8, first ? "Error: no response from card after booting" : "Error: no response from card while loading");
    if (response != 1) {
        char text[96];
        std::snprintf(text, sizeof text, first ? "Error: bad response from card after booting: 0x%x" : "Error: bad response from card while loading: 0x%x",
                      response);
        return fail(first ? 18 : 8, text);
    }
    return true;
}

// Sends data records one at a time through the record area. The next record is read from the file
// while the card still works on the last one, and the response is awaited only before that next
// record is handled.
bool BootLoader::feedSystemFile() {
    const std::string path = s_.firmwareDirectory + s_.systemFile;
    SbfReader reader;
    if (!reader.open(path)) return fail(6, format("Error: can't open System File '%s'", path));
    log_(format("Loading File:%s", path));
    SbfRecord record;
    auto readError = [&](int32_t r) {
        if (r == -2) {
            char text[512];
            std::snprintf(text, sizeof text, "Error: data record too long (%u>%u) in System File '%s'",
                          unsigned(reader.length()), unsigned(board_->maxRecord), path.c_str());
            return fail(22, text);
        }
        if (r == -3) return fail(21, format("Error: wrong checksum in System File '%s'", path));
        return fail(7, format("Error: can't read System File '%s'", path));
    };
    if (int32_t r = reader.read(record, 0xFFFF, s_.verify); r != 0) return readError(r);
    if (!SbfReader::isHeader(record)) return fail(20, format("Error: System File '%s' has no Structured Binary Format", path));
    // Waiting is on from the beginning because release already set the card running: its first
    // response must arrive before a record is written.
    bool awaiting = true, first = true, haveStart = false;
    uint16_t lastSum = 0;
    bool lastWasData = false;
    uint32_t start = 0;
    for (;;) {
        if (const int32_t r = reader.read(record, board_->maxRecord, s_.verify); r != 0) return readError(r);
        if (awaiting) {
            if (!waitResponse(lastCommand_, first)) return false;
            first = false;
            awaiting = false;
            // After a data record the card's checksum word must equal the sum taken from the file
            // record. The first response follows no data, so it is not compared.
            if (lastWasData && s_.verify && load16(s_.window + board_->checksum) != lastSum)
                return fail(23, "Error: card SRAM seems to be damaged");
        }
        switch (record.type) {
            case kSbfData: {
                const uint32_t area = board_->recordArea;
                // The area may be overwritten now, since the copy of the previous record has been
                // answered.
                copyToCard(s_.window + area, record.data.data(), record.data.size());
                uint8_t* d = s_.window + board_->descriptor;
                // Copy descriptor: source address on the card at 0, destination at 4, 16-bit
                // length at 8, verify flag at 10.
                store32(d, board_->cardAddress + area);
                store32(d + 4, record.address);
                store16(d + 8, static_cast<uint16_t>(record.data.size()));
                store8(d + 10, s_.verify ? 1 : 0);
                // The response is cleared before the command is written; clearing it later could
                // wipe out a quick answer, and not clearing it would let the previous 1 pass as
                // the new one. The command comes last, when record and descriptor are complete.
                store16(s_.window + board_->response, 0);
                store16(s_.window + board_->command, kCopy);
                lastCommand_ = base::tickCount();
                lastSum = record.dataSum;
                lastWasData = awaiting = true;
                break;
            }
            case kSbfStart:
                // An odd start address such as 0x1001 is refused. A valid one is only remembered,
                // because the program may start no earlier than the end record.
                if (record.address % 2) return fail(3, format("Error: invalid program start address in file '%s'", path));
                start = record.address;
                haveStart = true;
                lastWasData = false;
                break;
            case kSbfEnd:
                reader.close();
                // By now the last data record has been answered. Without a start address the boot
                // still returns true although code 3 and the warning text are kept, so success
                // must be judged by the return value and not by the code.
                if (!haveStart) {
                    code_ = 3;
                    text_ = format("Warning: no start address given in file '%s'", path);
                    log_(text_);
                    return true;
                }
                return startProgram(start);
            default:
                return fail(3, format("Error: unknown recordtype in file '%s'", path));
        }
    }
}

bool BootLoader::startProgram(uint32_t address) {
    // Offset 0 is a valid place for the flag, so only a negative value means none. It is written
    // before the start command, so the program finds it when it begins.
    if (board_->systemFlag >= 0) put8(static_cast<uint32_t>(board_->systemFlag), 'S');
    uint8_t* d = s_.window + board_->descriptor;
    // The descriptor has another layout for the start command: the address at 0 and the option
    // byte at 4.
    store32(d, address);
    store8(d + 4, s_.startOption);
    store16(s_.window + board_->response, 0);
    store16(s_.window + board_->command, kStart);
    const uint32_t since = base::tickCount();
    uint16_t response = 0;
    while ((response = load16(s_.window + board_->response)) == 0 && base::tickCount() - since < kResponseMs) {
    }
    if (response == 0) return fail(3, "Error: no response from card after program start");
    if (response != 1) return fail(3, "Error: bad response from card after program start");
    char text[64];
    std::snprintf(text, sizeof text, "Program started at address %lx", static_cast<unsigned long>(address));
    log_(text);
    if (s_.boardType == 4 || s_.boardType == 5) {
        put8(0x2000, 0xFF);
        put8(0x3800, 0xFF);
        put8(0x2800, 0xFF);
        if (s_.boardType == 5) base::sleepMs(kSettleMs);
    }
    return true;
}

bool BootLoader::waitReady() {
    // Only type 0 reports through the ready byte; the others are done once the program has
    // started.
    if (s_.boardType != 0) return true;
    log_("Initializing KAVO");
    if (!s_.waitForReady) return true;
    const uint32_t since = base::tickCount();
    // Reads the byte every 200 ms for up to 15000 ms, about 75 times. The limit is tested before
    // each sleep, so a late 1 is still seen by the next read.
    while (load8(s_.window + kReadyByte) != 1) {
        if (base::tickCount() - since >= kReadyMs) return fail(8, "-> error");
        base::sleepMs(kReadyPollMs);
    }
    log_("-> ready");
    return true;
}

}  // namespace kavolib::card
