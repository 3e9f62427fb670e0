// The library as hosts load it: every export binds under its plain and its decorated name, and
// a connect through the exports takes its INI file from adminInit and its interface API from
// the folder that file names.
#include "kestrum/export_names.h"
#include "rp1210_fixture.h"
#include "testsupport/build_paths.h"

namespace rp1210_test {
namespace {

// Loads a private copy of the client library and calls it through looked-up function pointers. The
// base fixture supplies the INI file and the fake API, and since that API is loaded from the same
// path, api_ scripts and observes the calls made by the copy. The library is freed before the base
// fixture tears down the rest.
class ExportsTest : public ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        // A copy of its own, so this test gets a fresh process-wide client.
        fs::create_directories(root_ / "lib");
        // A symlink would not do: the Linux loader recognises a file it has already loaded and
        // would hand back the same statics.
        fs::copy_file(testsupport::buildLibraryDir() / "libkestrum.so",
                      root_ / "lib" / "libkestrum.so");
        fs::create_symlink(testsupport::buildLibraryDir() / "libxkavo32.so",
                           root_ / "lib" / "libxkavo32.so");
        kestrum_ = win::loadLibrary((root_ / "lib" / "libkestrum.so").string());
        ASSERT_NE(nullptr, kestrum_);
    }
    void TearDown() override {
        if (kestrum_) win::freeLibrary(kestrum_);
        ClientTest::TearDown();
    }
    template <typename F>
    F bind(const std::string& name) {
        // The cast is unchecked, so F must match the export's signature exactly, and an unknown
        // name yields a null pointer.
        return reinterpret_cast<F>(win::getProcAddress(kestrum_, name));
    }

    win::ModuleHandle kestrum_ = nullptr;
};

TEST_F(ExportsTest, PlainAndDecoratedNamesBindTheSameFunction) {
    for (const kestrum::ExportName& e : kestrum::kExportNames) {
        SCOPED_TRACE(std::string(e.name));
        void* plain = win::getProcAddress(kestrum_, e.name);
        ASSERT_NE(nullptr, plain);
        EXPECT_EQ(plain, win::getProcAddress(kestrum_, kestrum::decoratedName(e)));
    }
}

TEST_F(ExportsTest, AHostSessionThroughTheDecoratedNames) {
    // The number after @ counts argument bytes in the 32-bit stdcall convention, where a 16-bit
    // argument also takes four: six arguments make 24, five make 20.
    auto adminInit = bind<int32_t (*)(const char*, int32_t)>("_adminInit@8");
    auto connect = bind<int16_t (*)(void*, int16_t, const char*, int32_t, int32_t, int16_t)>(
        "_RP1210_ClientConnect@24");
    auto send = bind<int16_t (*)(int16_t, const char*, int16_t, int16_t, int16_t)>(
        "_RP1210_SendMessage@20");
    auto read = bind<int16_t (*)(int16_t, char*, int16_t, int16_t)>("_RP1210_ReadMessage@16");
    auto disconnect = bind<int16_t (*)(int16_t)>("_RP1210_ClientDisconnect@4");
    auto getError = bind<int16_t (*)()>("_adminGetError@0");
    auto resetError = bind<void (*)()>("_adminResetError@0");
    auto errorMsg = bind<int16_t (*)(int16_t, char*)>("_RP1210_GetErrorMsg@8");

    EXPECT_EQ(142, connect(nullptr, 0, "J1939", 0, 0, 0))
        << "\".\\sarabel.ini\" of the current directory names no interface API";
    EXPECT_EQ(1, adminInit(ini().c_str(), 256));
    ASSERT_EQ(0, connect(nullptr, 0, "J1939", 0, 0, 0));
    EXPECT_EQ(0, send(0, "\x01\x02", 2, 0, 0));
    pushItem(traceItem(212, 9, {7}));
    char buffer[16];
    // Four bytes of time stamp and one of data.
    EXPECT_EQ(5, read(0, buffer, sizeof buffer, 1));
    api_->failures["KavoSendEcuTel"] = 61;
    EXPECT_EQ(142, send(0, "\x01", 1, 0, 0));
    resetError();
    EXPECT_EQ(0, getError());
    // KavoSendEcuTel is still scripted to fail and disconnect sends a telegram too, yet the result
    // is 0.
    EXPECT_EQ(0, disconnect(0));
    char text[80];
    EXPECT_EQ(0, errorMsg(148, text));
    EXPECT_STREQ("ERROR: CLIENT DISCONNECTED", text);
    EXPECT_NE(std::string::npos,
              readFile(root_ / "trace" / "kestrum.dmp").find("RP1210_ClientConnect ret=0"));
}

}  // namespace
}  // namespace rp1210_test
