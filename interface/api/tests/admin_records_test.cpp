// The administration records, byte by byte: the API configuration, unit and device entries,
// the device and unit configuration; and the device lookup behind KavoOpen (map entry,
// installed interface, firmware set).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "admin/api_state.h"
#include "api_fixture.h"
#include "base/byte_order.h"
#include "dabbrel/dabbrel.h"
#include "hollen/dev_info.h"
#include "kavolib/admin_records.h"

namespace api_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads four little-endian bytes. The index is not range-checked, so offset + 4 must lie within
// the buffer.
uint32_t at(const Bytes& b, uint32_t offset) { return base::readLe32(&b[offset]); }
// Reads up to the first zero byte. The 0xEE fill contains none, so the text must have been written
// with its terminator, or the read runs on into the bytes behind it.
std::string textAt(const Bytes& b, uint32_t offset) {
    return reinterpret_cast<const char*>(&b[offset]);
}

// The filler 0xEE tells bytes the library left alone from bytes it cleared to zero. Buffer size
// and announced size are separate, so record(64, 8) can show that a call stops at the caller's
// size.
Bytes record(uint32_t bufferSize, uint32_t sizeField) {
    Bytes b(bufferSize, 0xEE);
    base::writeLe32(b.data(), sizeField);
    return b;
}

const char* kNetIni =
    "[DESCRIPTION]\nVersion=1\n[KAVO]\nNoOfKAVOs=2\n"
    "[KAVO1]\nType=KAVOnet\nTarget=10.0.0.5\nIsName=0\n"
    "[KAVO2]\nType=KAVOnet\nTarget=10.0.0.6\nIsName=0\n";

class AdminRecordsTest : public ApiTest {
  protected:
    // Both files are written before KavoAdmInit. A failed ASSERT here makes gtest skip the test
    // body, so the tests can count on an initialised library.
    void SetUp() override {
        ApiTest::SetUp();
        writeConfigWithMaps({{"A", "KNET_10.0.0.5"}, {"C", "*"}, {"D", "KNET_1.2.3.4"}});
        writeWindowsFile("NETKAVO.INI", kNetIni);
        ASSERT_EQ(0, KavoAdmInit());
    }
    // Writes the whole configuration anew with only the maps varying. Its distinct values come
    // back in the tests: trace file size 9, level 5, ComTrace 16, and the 4 behind unit A's
    // devices as kAutoload.
    void writeConfigWithMaps(const std::vector<std::pair<std::string, std::string>>& maps) {
        const std::string system = "TracePath=" + (root_ / "trace").string() +
                                   "\nSimulationPath=" + (root_ / "sim").string() +
                                   "\nMaxTraceFileSize=9\nSystemTraceIfhLevel=5\n"
                                   "SystemTraceIfhModul=control\nSystemTraceIfhFunction=ctrlEnd\n";
        writeConfig(configText({{"A", {{"NET", "IfhTrace=3\n"}}, 4},
                                {"B", {{"X", "ComTrace=16\nIgnitionHandling=1\n"}}},
                                {"C", {{"ANY", ""}}},
                                {"D", {{"GONE", ""}}}},
                               system, maps,
                               "[FIRMWARE]\nNoOfSets=1\n[FIRMWARE1]\nType=304\nPath=fw\\net\n"
                               "DynamicConcepts=0\nNoOfApplications=1\nApplication1=*\n"));
    }
};

TEST_F(AdminRecordsTest, ApiConfigurationRecord) {
    Bytes full = record(kavolib::kApiConfigSize, kavolib::kApiConfigSize);
    ASSERT_EQ(0, KavoAdmGetApiConfig(full.data()));
    namespace f = kavolib::api_config;
    EXPECT_EQ(kavolib::kApiConfigSize, at(full, f::kSize));
    // The bits combine to 0x6CF. They are compared as a whole, so one additional bit fails the
    // test too.
    EXPECT_EQ(0x600u | 0x86u | 0x01u | 0x08u | 0x40u, at(full, f::kFlags));
    EXPECT_EQ((root_ / "sim").string(), textAt(full, f::kSimulationPath));
    // The configuration has no SystemTraceIfh key, so the switch reads 0 while level and filter
    // are still reported.
    EXPECT_EQ(0u, at(full, f::kSystemTraceIfh));
    EXPECT_EQ(5u, at(full, f::kSystemTraceIfhLevel));
    // The module and function keys share one text field, joined by a comma.
    EXPECT_EQ("control,ctrlEnd", textAt(full, f::kTraceFilter));
    EXPECT_EQ((root_ / "trace").string(), textAt(full, f::kTracePath));
    EXPECT_EQ(9u, at(full, f::kMaxTraceFileSize));
    EXPECT_EQ(4u, at(full, f::kDeviceCount));
    EXPECT_EQ(4u, at(full, f::kUnitCount));
    // Offsets 536 to 799 and 1064 to 1323 must hold zeros, not filler. ASSERT ends the test at the
    // first wrong byte instead of reporting hundreds.
    for (uint32_t i = 536; i < 800; ++i) ASSERT_EQ(0, full[i]) << i;
    for (uint32_t i = 1064; i < 1324; ++i) ASSERT_EQ(0, full[i]) << i;

    // Eight bytes hold just the size field and the flags at offset 4, so byte 8 is the first that
    // must keep its filler.
    Bytes part = record(64, 8);
    ASSERT_EQ(0, KavoAdmGetApiConfig(part.data()));
    EXPECT_EQ(8u, at(part, 0)) << "the size field stays";
    EXPECT_EQ(at(full, f::kFlags), at(part, 4));
    EXPECT_EQ(0xEE, part[8]) << "nothing beyond the caller's size";
    EXPECT_EQ(51, KavoAdmGetApiConfig(nullptr));
}

TEST_F(AdminRecordsTest, UnitEntries) {
    // One entry more than the four configured units, so the last one shows how a surplus entry is
    // cleared.
    const uint32_t n = 5;
    Bytes entries(n * kavolib::kUnitEntrySize, 0xEE);
    for (uint32_t i = 0; i < n; ++i) base::writeLe32(&entries[i * kavolib::kUnitEntrySize], 36);
    ASSERT_EQ(0, KavoAdmGetUnits(entries.data(), int32_t(n)));
    namespace f = kavolib::unit_entry;
    struct Expected {
        uint32_t valid;
        const char* name;
        uint32_t unitType;
        const char* typeName;
    } expected[] = {
        {1, "A", 12, "Kavonet"},  // mapped to an installed network interface
        {1, "B", 0xFFFF, "???"},  // no map entry
        {1, "C", 0xFFFF, "???"},  // "*" with two interfaces installed
        {1, "D", 0xFFFF, "???"},  // not installed
        {0, "", 0, ""},           // cleared beyond the units
    };
    for (uint32_t i = 0; i < n; ++i) {
        const Bytes entry(entries.begin() + i * 36, entries.begin() + (i + 1) * 36);
        EXPECT_EQ(36u, at(entry, f::kSize)) << i;
        EXPECT_EQ(expected[i].valid, at(entry, f::kValid)) << i;
        EXPECT_EQ(expected[i].name, textAt(entry, f::kName)) << i;
        EXPECT_EQ(expected[i].unitType, at(entry, f::kUnitType)) << i;
        EXPECT_EQ(expected[i].typeName, textAt(entry, f::kTypeName)) << i;
    }
    base::writeLe32(entries.data(), 32);
    EXPECT_EQ(51, KavoAdmGetUnits(entries.data(), 1));
}

// The maps are read at each lookup: a unit without a map of its own takes the map for all
// applications, a unit with one keeps it.
TEST_F(AdminRecordsTest, AUnitWithoutItsOwnMapUsesTheMapForAllApplications) {
    // The file is replaced after SetUp's KavoAdmInit, without a reload. "*" stands first in the
    // list, so A and D also show that a unit's own map wins whatever the order.
    writeConfigWithMaps({{"*", "KNET_10.0.0.6"}, {"D", "KNET_1.2.3.4"}, {"A", "KNET_10.0.0.5"}});
    Bytes entries(4 * kavolib::kUnitEntrySize, 0xEE);
    for (uint32_t i = 0; i < 4; ++i) base::writeLe32(&entries[i * kavolib::kUnitEntrySize], 36);
    ASSERT_EQ(0, KavoAdmGetUnits(entries.data(), 4));
    const uint32_t expected[] = {12, 12, 12, 0xFFFF};  // D's own map names a removed interface
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(expected[i], at(entries, i * 36 + kavolib::unit_entry::kUnitType)) << i;
}

TEST_F(AdminRecordsTest, DeviceEntriesAndConfiguration) {
    // Six entries for four devices, with a size in the first entry only, unlike the unit entries
    // above, which each get one.
    Bytes entries(6 * kavolib::kDeviceEntrySize, 0xEE);
    base::writeLe32(entries.data(), 20);
    ASSERT_EQ(0, KavoAdmGetDevices(entries.data(), 6));
    namespace f = kavolib::device_entry;
    // A device entry's name is unit plus device: "A" and "NET" give "ANET".
    const char* names[] = {"ANET", "BX", "CANY", "DGONE"};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(1u, at(entries, i * 20 + f::kValid) & 1u) << i;
        EXPECT_EQ(names[i], textAt(entries, i * 20 + f::kName)) << i;
    }
    EXPECT_EQ(0u, at(entries, 4 * 20 + f::kValid));
    EXPECT_EQ(0xEEEEEEEEu, at(entries, 4 * 20)) << "sizes beyond the first stay as they were";

    Bytes entry(20, 0);
    base::writeLe32(entry.data(), 20);
    // Copies three bytes to include the terminator. The lower-case name must find device BX, so
    // the lookup ignores case.
    std::memcpy(&entry[f::kName], "bx", 3);
    Bytes config = record(48, 40);
    ASSERT_EQ(0, KavoAdmGetDeviceConfig(entry.data(), config.data()));
    namespace d = kavolib::device_config;
    EXPECT_EQ(0xFFu, at(config, d::kValid));
    EXPECT_EQ(16u, at(config, d::kComTrace));
    EXPECT_EQ(1u, at(config, d::kIgnitionHandling));
    // The configuration does not set this timeout; 0xFFFF is what the record then holds.
    EXPECT_EQ(0xFFFFu, at(config, d::kInterfaceDeadlockTimeout));
    EXPECT_EQ(0xEE, config[40]);

    // An unknown device is no error: the call answers 0 and kValid tells the difference. Reusing
    // the filled record proves the clearing, since ComTrace held 16 before.
    std::memcpy(&entry[f::kName], "zz", 3);
    ASSERT_EQ(0, KavoAdmGetDeviceConfig(entry.data(), config.data()));
    EXPECT_EQ(0u, at(config, d::kValid));
    EXPECT_EQ(0u, at(config, d::kComTrace)) << "the record is cleared";
    base::writeLe32(entry.data(), 36);
    EXPECT_EQ(51, KavoAdmGetDeviceConfig(entry.data(), config.data()));
}

TEST_F(AdminRecordsTest, OpenLooksUpTheInterfaceAndFillsTheUnitConfiguration) {
    ASSERT_EQ(0, KavoAdmActivate());
    int32_t a = -1, c = -1, d = -1;
    ASSERT_EQ(0, KavoInit(&a, "A", nullptr));
    ASSERT_EQ(0, KavoInit(&c, "C", nullptr));
    ASSERT_EQ(0, KavoInit(&d, "D", nullptr));
    EXPECT_EQ(45, KavoOpen(c)) << "\"*\" with two interfaces installed";
    EXPECT_EQ(59, KavoOpen(d)) << "a virtual name that is not installed";
    EXPECT_NE(0, KavoOpen(a)) << "found; no remote API server serves it there";
    // The failed open of A keeps what its lookup found, so the context can be inspected here and
    // the unit configuration below can be filled from it.
    const kavolib::KavoContext& context = kavolib::apiState().contexts[a];
    ASSERT_NE(nullptr, context.deviceInfo);
    EXPECT_EQ(0x130, context.deviceInfo->type);
    EXPECT_EQ(1u, context.network);
    ASSERT_NE(nullptr, context.firmwareSet);
    // The configuration gives the relative path fw\net; the set must hold it resolved.
    EXPECT_TRUE(fs::path(context.firmwareSet->path).is_absolute());
    EXPECT_EQ(nullptr, context.firmwareSet->appls);

    // Zero-filled, so that the single letter written at kName is already a terminated name.
    Bytes unit(36, 0);
    base::writeLe32(unit.data(), 36);
    unit[kavolib::unit_entry::kName] = 'A';
    Bytes config = record(kavolib::kUnitConfigSize, kavolib::kUnitConfigSize);
    ASSERT_EQ(0, KavoAdmGetUnitConfig(unit.data(), config.data()));
    namespace f = kavolib::unit_config;
    EXPECT_EQ(0x380000u, at(config, f::kFlags)) << "no card fields for a network interface";
    EXPECT_EQ(4u, at(config, f::kAutoload));
    EXPECT_EQ(0u, at(config, f::kDynamicConcepts));
    EXPECT_EQ(1u, at(config, f::kBound));
    EXPECT_EQ(0u, at(config, f::kReceiveTimeout));

    // C is bound, but its open stopped at the lookup with 45. The call still answers 0, so a
    // caller has to look at the flags, not the result.
    unit[kavolib::unit_entry::kName] = 'C';
    ASSERT_EQ(0, KavoAdmGetUnitConfig(unit.data(), config.data()));
    EXPECT_EQ(0u, at(config, f::kFlags)) << "no context of C found its interface";
    EXPECT_EQ(kavolib::kUnitConfigSize, at(config, f::kSize));
    EXPECT_EQ(0u, at(config, f::kAutoload));
}

}  // namespace
}  // namespace api_test
