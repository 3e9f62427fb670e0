#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datalink/wnx.h"
#include "testsupport/build_paths.h"

namespace {

// libwnx.so as a caller loads it: the flat API and nothing else, started at load.
class WnxCoreExports : public ::testing::Test {
  protected:
    void SetUp() override {
        module = dlopen(KAVO_WNX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
    }
    void TearDown() override {
        if (module) dlclose(module);
    }

    template <class F>
    F* bind(const char* name) {
        return reinterpret_cast<F*>(dlsym(module, name));
    }

    void* module = nullptr;
};

TEST_F(WnxCoreExports, TheLibraryExportsTheFortySevenCallsOnly) {
    for (const char* name : {"wnxGetVersion",
                             "wnxSetDefaultDeviceOptions",
                             "wnxOpenDevice",
                             "wnxCloseDevice",
                             "wnxGetDeviceInfo",
                             "wnxGetDLAInfo",
                             "wnxChangeSingleInstOpt",
                             "wnxServiceEx",
                             "wnxService",
                             "wnxCreateSet",
                             "wnxDeleteSet",
                             "wnxProcessSet",
                             "wnxAbortSet",
                             "wnxCheckProgress",
                             "wnxGetSetError",
                             "wnxListSet",
                             "wnxRemoveFromSet",
                             "wnxGetBuffer",
                             "wnxRead",
                             "wnxWrite",
                             "wnxCommand",
                             "wnxCommandEx",
                             "wnxMonitor",
                             "latConnect",
                             "latDisconnect",
                             "latGetInfo",
                             "latGetAddress",
                             "tmbCreate",
                             "tmbDestroy",
                             "tmbEnable",
                             "tmbDisable",
                             "tmbEmpty",
                             "tmbSuspendCallBack",
                             "tmbResumeCallBack",
                             "tmbInsertMessage",
                             "tmbGetMessageCount",
                             "tmbSetTimeout",
                             "tmbSetRetry",
                             "tmbGetInfo",
                             "rmbCreate",
                             "rmbDestroy",
                             "rmbSetMode",
                             "rmbEmpty",
                             "rmbGetMessageCount",
                             "rmbGetMessage",
                             "rmbSetFilter",
                             "rmbGetInfo"})
        EXPECT_NE(dlsym(module, name), nullptr) << name;
    for (const char* name : {"wnxInitialize", "wnxTerminate", "wnxSetMaxPendingReplies"})
        EXPECT_EQ(dlsym(module, name), nullptr) << name;
}

TEST_F(WnxCoreExports, TheLibraryRunsFromTheMomentItIsLoaded) {
    wnxVersionInfo info{};
    ASSERT_EQ(bind<decltype(wnxGetVersion)>("wnxGetVersion")(&info), 0);
    EXPECT_STREQ(info.version, "4.3.0.0");
    WNX_SET set = 0;
    ASSERT_EQ(bind<decltype(wnxCreateSet)>("wnxCreateSet")(&set), 0);
    EXPECT_NE(set, 0);
    EXPECT_EQ(bind<decltype(wnxProcessSet)>("wnxProcessSet")(set, nullptr), 0);
    EXPECT_EQ(bind<decltype(wnxDeleteSet)>("wnxDeleteSet")(set), 0);
    EXPECT_EQ(bind<decltype(wnxServiceEx)>("wnxServiceEx")(1), 0);
}

}  // namespace
