// What the configuration-file tests share: the build tree's registry store (where the build
// registered Quenfold, the logger, Gaffel and the message manager), new items, and the error
// a failed call left on the thread.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/error_info.h"
#include "com/variant.h"
#include "config_item_wend.h"
#include "configuration_helper.h"
#include "win/install_root.h"

namespace config::test {

// The thread's error information, taken off the thread: its interface, source and chain.
struct ThreadError {
    GUID guid{};
    std::string source;
    std::string chain;  // the error message set's XML: one <msg> record per hop
};
inline ThreadError takeThreadError() {
    ThreadError out;
    com::Ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return out;
    const com::ErrorInfoFields fields = com::readErrorInfo(info);
    out.guid = fields.guid;
    out.source = fields.source.ansi();
    out.chain = fields.description.ansi();
    return out;
}

class QuenfoldTest : public ::testing::Test {
  protected:
    QuenfoldTest() {
        win::setInstallRoot(KAVO_TEST_BUILD_ROOT);
        SetErrorInfo(0, nullptr);
    }

    static com::Ptr<CConfigItemWend> newItem(
        const char* name = "ITEM", tagQzSymbolicType type = tagQzSymbolicType::SymDynamic) {
        return createConfigItem(com::Bstr(name), type);
    }
    static com::Variant variantOf(HRESULT (IQzSymbolicData::*get)(VARIANT*),
                                  IQzSymbolicData* item) {
        com::Variant out;
        EXPECT_EQ((item->*get)(out.ptr()), S_OK);
        return out;
    }
    static std::string textOf(HRESULT (IQzSymbolicData::*get)(BSTR*), IQzSymbolicData* item) {
        com::Bstr out;
        EXPECT_EQ((item->*get)(out.out()), S_OK);
        return out.ansi();
    }
};

}  // namespace config::test
