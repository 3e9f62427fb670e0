#include "win/debug_output.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DebugOutput, AnInstalledSinkTakesTheTextsAndTheOuterOneComesBack) {
    std::string outer, inner;
    {
        win::ScopedDebugSink outerSink([&](std::string_view t) { outer += t; });
        win::outputDebugString("one\n");
        {
            win::ScopedDebugSink innerSink([&](std::string_view t) { inner += t; });
            win::outputDebugString("two\n");
        }
        win::outputDebugString("three\n");
    }
    EXPECT_EQ(outer, "one\nthree\n");
    EXPECT_EQ(inner, "two\n");
}

}  // namespace
