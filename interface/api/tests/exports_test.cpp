// The built library: its dynamic symbols are exactly the 77 exports, each bindable by its
// decorated name through the platform's loader, and the library works when loaded that way
// (binding its siblings from its own folder, reading its own version resource).
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "api_fixture.h"
#include "kavolib/admin_records.h"
#include "kavolib/export_names.h"
#include "testsupport/build_paths.h"

namespace api_test {
namespace {

const fs::path kLibrary = testsupport::buildLibraryDir() / "libkavolib.so";

class ExportsTest : public ApiTest {
  protected:
    void SetUp() override {
        ApiTest::SetUp();
        module_ = win::loadLibrary(kLibrary.string());
        ASSERT_NE(nullptr, module_);
    }
    void TearDown() override {
        if (auto end = bind<int16_t (*)()>("_KavoAdmEnd@0")) end();
        // The library stays loaded: its process-wide state lives as long as the process, as
        // an application's does; unloading would drop it unfreed.
        ApiTest::TearDown();
    }

    template <typename Fn>
    Fn bind(const std::string& name) {
        return reinterpret_cast<Fn>(win::getProcAddress(module_, name));
    }

    win::ModuleHandle module_ = nullptr;
};

TEST_F(ExportsTest, DynamicSymbolsAreTheSeventySevenExports) {
    std::set<std::string> expected;
    for (const kavolib::ExportName& e : kavolib::kExportNames) expected.insert(std::string(e.name));
    ASSERT_EQ(77u, expected.size());

    FILE* pipe = popen(("nm -D --defined-only " + kLibrary.string() + " 2>/dev/null").c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::set<std::string> functions;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream in(line);
        std::string address, kind, name;
        if (in >> address >> kind >> name && kind == "T") functions.insert(name);
    }
    pclose(pipe);
    if (functions.empty()) GTEST_SKIP() << "nm is not available";
    EXPECT_EQ(expected, functions);
}

TEST_F(ExportsTest, EveryExportBindsByItsDecoratedName) {
    for (const kavolib::ExportName& e : kavolib::kExportNames) {
        void* decorated = win::getProcAddress(module_, kavolib::decoratedName(e));
        EXPECT_NE(nullptr, decorated) << kavolib::decoratedName(e);
        EXPECT_EQ(decorated, win::getProcAddress(module_, e.name)) << e.name;
    }
}

TEST_F(ExportsTest, TheLoadedLibraryStartsWithItsSiblingsAndKnowsItsVersion) {
    auto text = bind<int16_t (*)(int32_t, char*, int32_t)>("_KavoGetTextForErrorNumber@12");
    char buffer[64];
    ASSERT_EQ(0, text(28, buffer, sizeof buffer));
    EXPECT_STREQ("IFH_0018: INITIALIZATION ERROR", buffer);

    EXPECT_EQ(0, bind<int16_t (*)()>("_KavoAdmInit@0")());
    auto version = bind<int16_t (*)(int32_t, uint32_t*)>("_KavoGetSoftwareVersion@8");
    uint32_t packed = 0;
    EXPECT_EQ(0, version(0x7fff, &packed));
    EXPECT_EQ(0x1000u, packed) << "product version 1.0.0.0";

    uint8_t info[kavolib::kSoftwareInfoSize] = {};
    EXPECT_EQ(1, bind<int32_t (*)(uint8_t*)>("_GetSoftwareInfos@4")(info));
    EXPECT_STREQ("Kavo Interface API Version 1.0.0.0", reinterpret_cast<char*>(info));
    EXPECT_STREQ("1.0.0.0", reinterpret_cast<char*>(info + kavolib::kSoftwareInfoVersion));
}

}  // namespace
}  // namespace api_test
