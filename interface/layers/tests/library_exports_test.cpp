// The three device libraries as their callers bind them: by Windows file name and export name.
// Their transports are not in place yet, so every open fails as with no interface present.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer_fixture.h"
#include "layers/layer_types.h"
#include "win/library.h"

namespace layers_test {
namespace {

using LibraryExportsTest = LayerTest;

// Names that have to resolve in all three libraries. A caller binds by these exact strings, so
// renaming an export shows up here as a null address.
const std::vector<std::string> kCommon = {"Init",      "OpenKAVO",           "OpenKAVOhw",
                                          "CloseKAVO", "StartCommunication", "StopCommunication",
                                          "ReadData",  "WriteData",          "ControlCommand",
                                          "GetStatus", "WakeupDevice",       "SuspendDevice"};
// Looked up in every library as well, but expected to be found in TRAVET.DLL alone.
const std::vector<std::string> kTravetOnly = {"StartCommunicationEx", "StopCommunicationEx",
                                              "GetNumTravet", "GetUsbKAVOs"};

TEST_F(LibraryExportsTest, LibrariesExportTheirNamesAndAnswerWithoutInterface) {
    for (const char* file : {"TRAVET.DLL", "glimmet.dll", "Narwel.dll"}) {
        SCOPED_TRACE(file);
        const bool travet = std::string(file) == "TRAVET.DLL";
        win::ModuleHandle module = win::loadLibrary(file);
        // A fatal check, because everything below calls through addresses taken from this module.
        ASSERT_NE(module, nullptr);
        for (const std::string& name : kCommon)
            EXPECT_NE(win::getProcAddress(module, name), nullptr) << name;
        // Comparing the lookup with travet tests both directions: the address must exist in
        // TRAVET.DLL and must be absent from the other two.
        for (const std::string& name : kTravetOnly)
            EXPECT_EQ(win::getProcAddress(module, name) != nullptr, travet) << name;

        // getProcAddress carries no type, so each cast has to repeat the export's real signature.
        // The compiler can't catch a mismatch, and the call would be undefined behaviour.
        auto init = reinterpret_cast<int32_t (*)()>(win::getProcAddress(module, "Init"));
        auto close =
            reinterpret_cast<int32_t (*)(int32_t)>(win::getProcAddress(module, "CloseKAVO"));
        auto read = reinterpret_cast<int32_t (*)(int32_t, int32_t, uint8_t*, int32_t)>(
            win::getProcAddress(module, "ReadData"));
        auto wakeup = reinterpret_cast<int32_t (*)()>(win::getProcAddress(module, "WakeupDevice"));
        EXPECT_EQ(init(), 1);
        // The test never gets a handle from an open, so this value, the lowest int32_t, stands for
        // none. Closing it still answers 1, while reading from it answers -1.
        EXPECT_EQ(close(int32_t(0x80000000)), 1);
        EXPECT_EQ(read(int32_t(0x80000000), 0, nullptr, 0), -1);
        EXPECT_EQ(wakeup(), travet ? 0 : 1);
        if (travet) {
            auto open = reinterpret_cast<int32_t (*)(int32_t, int32_t)>(
                win::getProcAddress(module, "OpenKAVOhw"));
            auto count =
                reinterpret_cast<void (*)(int32_t*)>(win::getProcAddress(module, "GetNumTravet"));
            auto list = reinterpret_cast<int32_t (*)(uint8_t*, int32_t*)>(
                win::getProcAddress(module, "GetUsbKAVOs"));
            EXPECT_EQ(open(0x150, 1234), 0);
            // Starts at -1 so that the 0 expected below proves that the call wrote the count.
            int32_t n = -1;
            count(&n);
            EXPECT_EQ(n, 0);
            // Has no result to compare; the step passes if the call returns with a null pointer.
            count(nullptr);
            uint8_t entries[4 * 66];
            EXPECT_EQ(list(entries, &n), 0);
            EXPECT_EQ(list(nullptr, &n), 0);
        } else {
            // Here the address is text such as "COM3", whereas the Travet export takes a number,
            // hence a separate cast in each branch.
            auto open = reinterpret_cast<int32_t (*)(int32_t, const char*)>(
                win::getProcAddress(module, "OpenKAVOhw"));
            EXPECT_EQ(open(0x160, "COM3"), 0);
            auto start = reinterpret_cast<int32_t (*)(int32_t, const layers::LinkCommEventSet*)>(
                win::getProcAddress(module, "StartCommunication"));
            const layers::LinkCommEventSet events{4, {}, {}};
            EXPECT_EQ(start(int32_t(0x80000000), &events), 0);
        }
        // Comes last in the pass, since the function pointers above must not be called once the
        // module is released.
        EXPECT_TRUE(win::freeLibrary(module));
    }
}

}  // namespace
}  // namespace layers_test
