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
#include "testsupport/install_root.h"
#include "testsupport/thread_error.h"

namespace config::test {

// The thread's error information, taken off the thread: its interface, source and chain.
using testsupport::takeThreadError;
using testsupport::ThreadError;

class QuenfoldTest : public ::testing::Test {
  protected:
    QuenfoldTest() { SetErrorInfo(0, nullptr); }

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

    testsupport::BuildRootScope buildRoot_;
};

}  // namespace config::test
