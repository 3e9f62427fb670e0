// The module's own binding of Corrimet (this test binary's copy), its unbound answers, the
// module folder lookup, and Corrimet's numbers as Hollen's readers read them back.
#include "corrimet_link/corrimet_link.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "hollen_fixture.h"
#include "ini_access.h"
#include "win/ini_file.h"
#include "win/library.h"
#include "testsupport/build_paths.h"

namespace hollen_test {
namespace {

using namespace corrimet_link;

std::string libFolder() {
    return testsupport::buildLibraryDir().string() + "/";
}

TEST(CorrimetLink, UnboundWrappersAnswerSafely) {
    ASSERT_FALSE(isCorrimetLoaded());
    char* text = nullptr;
    EXPECT_EQ(callAllocCopy(&text, "x"), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(callAllocCat(&text, "a", "b"), 0);
    EXPECT_EQ(callIsPSZEmptyOrNULL(nullptr), 0);  // read as not empty
    uint32_t type = 0;
    EXPECT_EQ(callGetKavoType("Travet USB", &type), 0);
    EXPECT_STREQ(callGetKavoTypeName2(0x150), "???");
    EXPECT_STREQ(callGetKavoInterfaceType(0x150), "???");
    callDeAlloc(nullptr);
    callWritePrivateProfileDWORD_Dez("S", "K", 1, "NEVER.INI");
    callClearPrivateProfileIni("NEVER.INI");
}

// Hollen binds Corrimet when it starts and lets it go when it is unloaded; loaded and
// unloaded again and again (as the interface API does at each start and end), it leaves
// nothing behind (LeakSanitizer counts what is no longer reachable).
TEST(CorrimetLink, AModuleUnloadedAgainAndAgainLeavesNoBindingBehind) {
#if defined(__SANITIZE_ADDRESS__)
    for (int i = 0; i < 3; ++i) {
        win::ModuleHandle hollen = win::loadLibrary(KAVO_HOLLEN_UNLOADABLE);
        ASSERT_NE(hollen, nullptr);
        auto init = reinterpret_cast<int32_t (*)()>(win::getProcAddress(hollen, "InitHollen"));
        ASSERT_NE(init, nullptr);
        EXPECT_EQ(init(), 1);
        win::freeLibrary(hollen);
    }
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#else
    GTEST_SKIP() << "needs LeakSanitizer";
#endif
}

TEST(CorrimetLink, BindingIsReferenceCounted) {
    const testsupport::TempFolder empty("nolib");
    ::setenv("KAVO_LIBRARY_PATH", empty.path().c_str(), 1);  // nothing beside this program either
    EXPECT_EQ(loadCorrimet(empty.path().string().c_str()), 0);
    EXPECT_FALSE(isCorrimetLoaded());
    ::unsetenv("KAVO_LIBRARY_PATH");

    EXPECT_EQ(loadCorrimet("/no/such/folder/"), 1);  // found beside the loading module
    unloadCorrimet();
    ASSERT_EQ(loadCorrimet(libFolder().c_str(), NameSet::tools), 1);
    ASSERT_EQ(loadCorrimet(libFolder().c_str()), 1);
    EXPECT_TRUE(isCorrimetLoaded());
    char* text = nullptr;
    ASSERT_EQ(callAllocCat(&text, "KNET_", "host"), 1);
    EXPECT_STREQ(text, "KNET_host");
    callDeAlloc(text);
    uint32_t type = 0;
    EXPECT_EQ(callGetKavoType(callGetKavoTypeName2(0x231), &type), 1);
    EXPECT_EQ(type, 0x231u);
    unloadCorrimet();
    EXPECT_TRUE(isCorrimetLoaded());
    unloadCorrimet();
    EXPECT_FALSE(isCorrimetLoaded());
    EXPECT_STREQ(callGetKavoTypeName2(0x150), "???");
}

TEST(CorrimetLink, ModuleDirectory) {
    char folder[300];
    getModuleDirectory("hollen.dll", folder, sizeof folder);  // linked into this program
    EXPECT_EQ(fs::path(folder), fs::path(libFolder()));
    getModuleDirectory("nothing.exe", folder, sizeof folder);  // the running program's folder
    EXPECT_EQ(fs::path(folder), fs::path(testsupport::buildProgramDir().string() + "/"));
    char tiny[5];
    EXPECT_EQ(getModuleDirectory("hollen.dll", tiny, sizeof tiny), tiny);
    EXPECT_EQ(std::string(tiny), libFolder().substr(0, 4));
}

class CorrimetNumbers : public HollenTest {};

TEST_F(CorrimetNumbers, HexWriteReadsBackThroughTheProfileIntReader) {
    ASSERT_EQ(loadCorrimet(libFolder().c_str()), 1);
    for (uint32_t value : {0u, 0x240u, 0xD8000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        callWritePrivateProfileDWORD_Hex("S", "Hex", value, "NUM.INI");
        callWritePrivateProfileDWORD_Dez("S", "Dez", value, "NUM.INI");
        EXPECT_EQ(static_cast<uint32_t>(win::getPrivateProfileInt("S", "Hex", -7, "NUM.INI")),
                  value)
            << value;
        if (value <= 0x7FFFFFFFu) {
            EXPECT_EQ(static_cast<uint32_t>(win::getPrivateProfileInt("S", "Dez", -7, "NUM.INI")),
                      value);
        }
    }
    callClearPrivateProfileIni("NUM.INI");
    EXPECT_EQ(fs::file_size(win::windowsDirectory() / "NUM.INI"), 0u);
    unloadCorrimet();
}

}  // namespace
}  // namespace hollen_test
