// HWKAVO.INI on Windows 95 (OS class 1) and NT 4 (OS class 2): the ISA cards, with their
// memory window, IRQ and (KAVO-WP-7) IO port base. Type keys are matched with case.
#include <cstring>

#include "hollen/kavo_type.h"
#include "installed_ini_frame.h"

namespace hollen {
namespace {

// One row ties a card type to its Type text in the file. The defaults serve the reader alone, for
// keys the section lacks.
struct IsaCard {
    uint16_t type;
    const char* key;
    uint32_t defaultAddress;
    uint32_t defaultSize;
};

// A section holding only Type=KAVODrumeth reads as memory address 0xDA000, size 0x1000 and IRQ 0.
constexpr IsaCard kIsaCards[] = {
    {kavo::kTypeIsaWp7, "KAVO-WP7", 0, 0x4000},
    {kavo::kTypeIsaJorvastOsper, "ED_JorvastOsper", 0xD8000, 0x4000},
    {kavo::kTypeIsaJorvastRolt, "ED_JorvastRolt", 0xD8000, 0x4000},
    {kavo::kTypeIsaDrumeth, "KAVODrumeth", 0xDA000, 0x1000},
    {kavo::kTypeIsaFelwick, "KAVOFelwick", 0xD0000, 0x4000},
};

// writeCard uses the result without a null test, so the accept functions may let through only
// types that have a row in the table. A new ISA type needs a row here too.
const IsaCard* cardByType(uint16_t type) {
    for (const IsaCard& card : kIsaCards)
        if (card.type == type) return &card;
    return nullptr;
}

// The comparison is exact: "kavodrumeth" finds no card, and neither does the empty Type of a
// missing section.
const IsaCard* cardByKey(const std::string& key) {
    for (const IsaCard& card : kIsaCards)
        if (key == card.key) return &card;
    return nullptr;
}

void writeCard(const TDevInfo& e, const std::string& section, bool deleteFirst) {
    const IsaCard* card = cardByType(e.type);
    const char* s = section.c_str();
    const char* file = kInstalledIniName;
    using namespace corrimet_link;
    // A null key makes the profile call delete the whole section. Otherwise a stale DpramIRQ could
    // survive, since the key is not written for every card.
    if (deleteFirst) writeIniText(s, nullptr, nullptr, file);
    writeIniText(s, "Type", card->key, file);
    if (e.type == kavo::kTypeIsaWp7)
        callWritePrivateProfileDWORD_Hex(s, "IOAddress", e.ioPortBase, file);
    callWritePrivateProfileDWORD_Hex(s, "DpramAddress", e.u.dpram.memAddress, file);
    callWritePrivateProfileDWORD_Hex(s, "DpramSize", e.u.dpram.memSize, file);
    // Other cards leave out an IRQ of 0, and the reader's default of 0 restores it. KAVO-WP-7 gets
    // the key even for 0.
    if (e.type == kavo::kTypeIsaWp7 || e.irq != 0)
        callWritePrivateProfileDWORD_Dez(s, "DpramIRQ", e.irq, file);
}

int32_t readCards(TDevInfo** list, const char* logPrefix) {
    return readInstalledSections(
        list, logPrefix,
        [&](TDevInfo& e, const IniReader& ini, const std::string& section, int32_t n,
            const std::string& type) {
            const IsaCard* card = cardByKey(type);
            // Returning false makes the frame free this entry and go on with the next section.
            if (card == nullptr) {
                processLog().printf(2, "%s: ignoring dev id:'%s'\r\n", logPrefix, type.c_str());
                return false;
            }
            e.type = card->type;
            // The name takes the section number, not the count of accepted entries: if [KAVO2] is
            // dropped, [KAVO3] still becomes LE3.
            corrimet_link::callAllocCopy(&e.name, numberedSection("LE", n).c_str());
            if (card->type == kavo::kTypeIsaWp7)
                e.ioPortBase = static_cast<uint32_t>(ini.number(section, "IOAddress", 0));
            // Values pass through int32_t because the INI reader returns signed numbers; the cast
            // back to uint32_t keeps the bits. The table's defaults, such as 0xD8000, fit without
            // loss.
            e.u.dpram.memAddress = static_cast<uint32_t>(
                ini.number(section, "DpramAddress", static_cast<int32_t>(card->defaultAddress)));
            e.u.dpram.memSize = static_cast<uint32_t>(
                ini.number(section, "DpramSize", static_cast<int32_t>(card->defaultSize)));
            e.irq = static_cast<uint32_t>(ini.number(section, "DpramIRQ", 0));
            return true;
        });
}

}  // namespace

int32_t writeInstalledIni9x(const TDevInfo* list) {
    return writeInstalledSections(
        list,
        [](const TDevInfo& e) {
            // Only accepted entries are numbered, so a skipped device leaves no gap in the
            // sections.
            if (kavo::isIsaCard(e.type)) return true;
            processLog().printf(2, "WriteKAVOsToIni9x: ignoring dev type:0x%x\r\n", e.type);
            return false;
        },
        [](const TDevInfo& e, const std::string& section) { writeCard(e, section, true); });
}

int32_t writeInstalledIniNT(const TDevInfo* list) {
    return writeInstalledSections(
        list,
        [](const TDevInfo& e) {
            if (kavo::isIsaCard(e.type)) return true;
            // Net types are passed over silently; another type that is not an ISA card leaves a
            // log line.
            if (e.type != kavo::kTypeNet && e.type != kavo::kTypeNetJ1850)
                processLog().printf(2, "WriteKAVOsToIniNT: ignoring dev type:0x%x\r\n", e.type);
            return false;
        },
        [](const TDevInfo& e, const std::string& section) { writeCard(e, section, false); });
}

// Both OS classes share one reader, since writeCard gives them the same keys; only the log prefix
// differs.
int32_t readInstalledIni9x(TDevInfo** list) {
    return readCards(list, "GetKAVOsFromIni9x");
}
int32_t readInstalledIniNT(TDevInfo** list) {
    return readCards(list, "GetKAVOsFromIniNT");
}

}  // namespace hollen
