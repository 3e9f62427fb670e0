// Reading MIRROW.INI (format in cardsim/card_config.h).
#include "cardsim/card_config.h"

#include <cctype>
#include <sstream>

#include "cardsim/card_layout.h"
#include "win/ini_file.h"

namespace cardsim {
namespace {

// Builds the card list from the INI file, reading the file again on each call. Small helpers fetch
// a key as text or number and split lists; readCardConfigs walks the numbered sections with them
// and fills in defaults for absent keys.
std::string text(const std::string& section, const char* key, const char* fallback = "") {
    std::vector<char> buffer(8192);
    win::getPrivateProfileString(section.c_str(), key, fallback, buffer.data(),
                                 static_cast<uint32_t>(buffer.size()), kConfigFile);
    return buffer.data();
}

uint32_t number(const std::string& section, const char* key, int32_t fallback) {
    return static_cast<uint32_t>(win::getPrivateProfileInt(section.c_str(), key, fallback, kConfigFile));
}

// Keeps the low byte of each item, so "12 1FF" gives 0x12 0xFF. An item that is not hex makes
// stoul throw, which the caller catches.
std::vector<uint8_t> hexBytes(const std::string& s) {
    std::vector<uint8_t> out;
    std::istringstream in(s);
    std::string item;
    while (in >> item) out.push_back(static_cast<uint8_t>(std::stoul(item, nullptr, 16)));
    return out;
}

// Empty items are dropped but blanks are kept: "A,, B" gives "A" and " B".
std::vector<std::string> names(const std::string& list) {
    std::vector<std::string> out;
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) out.push_back(item);
    return out;
}

}  // namespace

std::vector<CardConfig> readCardConfigs() {
    std::vector<CardConfig> cards;
    const uint32_t count = number("Cards", "Count", 0);
    // Sections without a name are skipped and do not count towards kMaxCards, so a later section
    // can still fill the place.
    for (uint32_t i = 1; i <= count && cards.size() < kMaxCards; ++i) {
        const std::string section = "Card" + std::to_string(i);
        CardConfig c;
        c.name = text(section, "Name");
        if (c.name.empty()) continue;
        c.id = text(section, "Id");
        c.boardType = static_cast<int32_t>(number(section, "Board", 1));
        const CardLayout* layout = cardLayout(c.boardType);
        c.memAddress = number(section, "MemAddress", 0xD0000);
        // A board type without a layout falls back to 0x1000.
        c.memSize = number(section, "MemSize", layout ? static_cast<int32_t>(layout->windowSize) : 0x1000);
        c.irq = number(section, "Irq", 0);
        c.portBase = number(section, "Port", 0);
        c.serial = number(section, "Serial", 0);
        c.resumed = number(section, "Resumed", 0) != 0;
        c.channels = names(text(section, "Channels"));
        c.firmware.busyAnswers = number(section, "BusyAnswers", 1);
        for (int32_t e = 1;; ++e) {
            const std::string exchange = text(section, ("Ecu" + std::to_string(e)).c_str());
            const size_t colon = exchange.find(':');
            // An absent key reads as empty text and has no colon, so numbering must be gapless:
            // without Ecu2, Ecu3 is not read.
            if (colon == std::string::npos) break;
            try {
                // Both halves are parsed before anything is appended, so a malformed exchange
                // leaves no partial entry.
                c.firmware.ecu.push_back({hexBytes(exchange.substr(0, colon)), hexBytes(exchange.substr(colon + 1))});
            } catch (const std::exception&) {
                break;  // a malformed exchange ends the list
            }
        }
        cards.push_back(std::move(c));
    }
    return cards;
}

uint32_t configuredDriverVersion() {
    return number("Cards", "Version", static_cast<int32_t>(kDefaultDriverVersion));
}

}  // namespace cardsim
