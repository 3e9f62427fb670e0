// The module double's model without any request: its memory, named entries in the module's byte
// order and the commands' default effects and hooks.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "module_double/module_double.h"

namespace moduledouble::model_test {
namespace {

// The test fixture of the asynchronous answers has the class's name in its own namespace.
using Module = moduledouble::ModuleDouble;

using Bytes = std::vector<uint8_t>;

// Memory exists only where it was set: absent bytes read 0xFF and a write leaves them absent,
// across a page of the store and across the top of the address space.
TEST(ModuleDoubleModel, MemoryExistsOnlyWhereItWasSet) {
    Module module;
    module.setMemory(0x0FFE, {1, 2, 3, 4});
    EXPECT_EQ(module.memory(0x0FFC, 8), (Bytes{0xFF, 0xFF, 1, 2, 3, 4, 0xFF, 0xFF}));
    module.write(0x0FFD, {9, 9, 9, 9, 9, 9});
    EXPECT_EQ(module.memory(0x0FFC, 8), (Bytes{0xFF, 0xFF, 9, 9, 9, 9, 0xFF, 0xFF}));
    module.setMemory(0x0FFC, {5});
    EXPECT_EQ(module.memory(0x0FFC, 2), (Bytes{5, 0xFF}));
    module.setMemory(0xFFFFFFFF, {7, 8});
    EXPECT_EQ(module.memory(0xFFFFFFFE, 3), (Bytes{0xFF, 7, 8}));
    EXPECT_EQ(module.memory(0, 2), (Bytes{8, 0xFF}));
}

TEST(ModuleDoubleModel, NamedEntriesFollowTheModulesByteOrder) {
    Module module;
    module.addName(kStatusWordEntry, 0x100);
    module.setStatusWord(0x2B16);
    EXPECT_EQ(module.memory(0x100, 2), (Bytes{0x2B, 0x16}));
    EXPECT_EQ(module.statusWord(), 0x2B16u);
    module.setByteOrderMsbFirst(false);
    EXPECT_EQ(module.statusWord(), 0x162Bu);
    module.setNamedValue(kIdentifierEntry, 0x11223344, 4);
    // An entry the name table lacks gets a place of its own.
    EXPECT_EQ(module.memory(0xFFFF0000, 4), (Bytes{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(module.namedValue(kSafeToProgramEntry, 1), 0u);
}

TEST(ModuleDoubleModel, CommandsHaveTheirDefaultEffectsUnlessHooked) {
    Module module;
    module.fillPattern(0x8000, 4);
    module.setCalibrationArea(0x8000, 2);
    module.setStatusWord(kStatusMemoryValid);
    module.runCommand(MFP_ERASE_DEF_CAL);
    EXPECT_EQ(module.memory(0x8000, 4), (Bytes{0xFF, 0xFF, 17, 24}));
    module.runCommand(MFP_RUN_BOOT_LOADER);
    EXPECT_EQ(module.runLocation(), kRunLocationBootLoader);
    module.runCommand(MFP_RUN_DEF_CODE_AND_DATA);
    EXPECT_EQ(module.runLocation(), kRunLocationApplication);
    EXPECT_EQ(module.statusWord(), kStatusValidProgram);
    EXPECT_FALSE(module.broadcastStopped());
    module.runCommand(MFP_STOP_BROADCAST);
    EXPECT_TRUE(module.broadcastStopped());

    // Only a memory-valid status becomes a valid program.
    module.setStatusWord(0x1D0A);
    module.runCommand(MFP_RUN_DEF_CODE_AND_DATA);
    EXPECT_EQ(module.statusWord(), 0x1D0Au);

    // A family's hook replaces the default and may use the model.
    module.setCommandHook(MFP_RUN_BOOT_LOADER, [](Module& m) { m.setRunLocation(3); });
    module.runCommand(MFP_RUN_BOOT_LOADER);
    EXPECT_EQ(module.runLocation(), 3u);
    for (tagMfpCommandEnum other :
         {MFP_REQUEST_ACK, MFP_WRITE_SCRATCH_PAD, MFP_PREPARE_CAL_DOWNLOAD})
        module.runCommand(other);
    EXPECT_EQ(module.runLocation(), 3u);
    EXPECT_EQ(module.statusWord(), 0x1D0Au);
}

TEST(ModuleDoubleModel, TheDevicesStateCanBeSet) {
    Module module;
    auto device = module.device();
    tagDeviceStateEnum state{};
    ASSERT_EQ(device->get_State(&state), S_OK);
    EXPECT_EQ(state, BRASTLE_OPEN);
    module.setState(BRASTLE_CLOSE);
    ASSERT_EQ(device->get_State(&state), S_OK);
    EXPECT_EQ(state, BRASTLE_CLOSE);
}

}  // namespace
}  // namespace moduledouble::model_test
