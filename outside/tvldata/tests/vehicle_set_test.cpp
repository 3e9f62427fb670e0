// A vehicle's module type as its module file and token records say it: each parameter read by
// name (or by identifier on the secured protocols) with its width and type, written only when
// it has a write protocol, and the password token through the library's own password.
#include <gtest/gtest.h>

#include "tvldata/elements.h"
#include "tvldata/vehicle_set.h"

namespace tvldata {
namespace {

constexpr uint8_t kDataRead = 39, kDataWrite = 40, kGetPassword = 46, kSetPassword = 68,
                  kTextOf = 83;
constexpr uint8_t kUshort = 2, kUlong = 4, kText = 8;

VehicleModuleType moduleType() {
    VehicleModuleType m;
    m.type = 250;
    m.parameters = {
        {101, kUshort, 0, 0x302, 0, kReadByNameHighFirst, kWriteByNameHighFirst, "Engine speed"},
        {103, kUlong, 0, 0, 0x01003002, kSecuredTurned, 0, "Engine hours"},
        {15, kText, 3, 0x300, 0, kByNameLowFirst, 0, "ECM type"},
    };
    m.passwordToken = 11;
    return m;
}

TEST(TvldataVehicleSet, ParametersReadByNameOrIdentifierAndThePasswordToken) {
    const ModuleFile file = vehicleModuleFile(moduleType());
    EXPECT_EQ(file.fileName, "m250.qzc");
    EXPECT_EQ(file.moduleType, 250);
    ASSERT_EQ(file.tokens.size(), 4u);
    const auto element = [&](uint16_t id) { return file.elements.at(id - 1u); };

    // Engine speed: its name, protocol 5, a two-byte read; written by protocol 15.
    const ModuleToken& speed = file.tokens[0];
    EXPECT_EQ(speed.mask, 0x03);
    EXPECT_EQ(element(speed.readExp),
              operatorRecord(kDataRead, kEncType | kEncParam2, 2, {2, 1}, kUshort));
    EXPECT_EQ(element(1), uint16Constant(kUshort, 0x302));
    EXPECT_EQ(element(2), uint8Constant(0, kReadByNameHighFirst));
    ASSERT_EQ(speed.writeExps.size(), 1u);
    EXPECT_EQ(element(speed.writeExps[0]),
              operatorRecord(kDataWrite, kEncType | kEncParam2, 2, {4, 1, 0xFFFF}, kUshort));

    // Engine hours: by its 32-bit identifier, read only.
    const ModuleToken& hours = file.tokens[1];
    EXPECT_EQ(hours.mask, 0x01);
    EXPECT_EQ(element(6), uint32Constant(kUlong, 0x01003002));
    EXPECT_EQ(element(hours.readExp),
              operatorRecord(kDataRead, kEncType | kEncParam2, 4, {7, 6}, kUlong));

    // The ECM type: three bytes read as text.
    const ModuleToken& type = file.tokens[2];
    EXPECT_EQ(element(type.readExp), operatorRecord(kTextOf, kEncParam2, 3, {11}, kText));

    const ModuleToken& password = file.tokens[3];
    EXPECT_EQ(password.token, 11u);
    EXPECT_EQ(element(password.readExp), operatorRecord(kGetPassword, 0, 0, {}));
    EXPECT_EQ(element(password.writeExps.at(0)), operatorRecord(kSetPassword, 0, 0, {0xFFFF}));

    const std::vector<TokenRecord> records = vehicleTokenRecords(moduleType());
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[2].size, 3);
    EXPECT_EQ(records[3].token, 11u);
    EXPECT_EQ(records[3].typeByte, kText);
    EXPECT_EQ(records[3].size, 10);
}

}  // namespace
}  // namespace tvldata
