/*
 * Checks where a text given to outputDebugString ends up. An installed ScopedDebugSink takes it
 * first, the innermost one when two are nested, and its destructor hands the stream back. Without
 * a sink the environment variable kDebugOutputVariable decides between silence, standard error and
 * a file, so these tests set it through ScopedEnv before sending a text.
 */
#include "win/debug_output.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "scoped_env.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"

namespace {

using win_test::ScopedEnv;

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

// Without a sink the texts reach standard error only when asked for, as they reach only an
// attached debugger on the platform.
TEST(DebugOutput, StandardErrorHearsTheTextsOnlyWhenTheVariableAsksForIt) {
    const struct {
        std::optional<std::string> value;
        std::string heard;
    } rows[] = {{std::nullopt, ""}, {"", ""}, {"stderr", "Detection completed\n"}};
    for (const auto& row : rows) {
        // Set anew for each row in one process: the "stderr" row passes only if the value is
        // looked up again after the unset and empty rows.
        ScopedEnv env(win::kDebugOutputVariable, row.value);
        testing::internal::CaptureStderr();
        win::outputDebugString("Detection completed\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.heard) << row.value.value_or("unset");
    }
}

TEST(DebugOutput, AFilePathCollectsTheTextsAndASinkStillTakesThemFirst) {
    testsupport::TempFolder folder{"debug"};
    const std::string path = (folder / "debug.txt").string();
    ScopedEnv env(win::kDebugOutputVariable, path);
    testing::internal::CaptureStderr();
    win::outputDebugString("one\n");
    win::outputDebugString("two\n");
    std::string taken;
    {
        win::ScopedDebugSink sink([&](std::string_view t) { taken += t; });
        win::outputDebugString("three\n");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The variable still names the file here, so both texts must already be readable without any
    // closing step.
    EXPECT_EQ(testsupport::readFile(path), "one\ntwo\n");
    EXPECT_EQ(taken, "three\n");
}

}  // namespace
