/*
 * Checks that a message box call returns the installed handler's answer, or 0 when there is none;
 * the handler slot is process-wide, so the test ends by clearing it.
 */
#include "win/message_box.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MessageBox, AnsweredByTheInstalledHandlerOrNotShownAtAll) {
    EXPECT_EQ(win::messageBox("text", "caption", 4), 0);  // no handler: cannot be shown

    std::string seen;
    win::MessageBoxHandler previous = win::setMessageBoxHandler(
        [&](const std::string& text, const std::string& caption, uint32_t style) {
            seen = caption + "|" + text + "|" + std::to_string(style);
            return 6;
        });
    EXPECT_FALSE(previous);
    EXPECT_EQ(win::messageBox("Go on?", "Question", 0x40004), 6);
    // The style arrives unchanged: 0x40004 is 262144 + 4 = 262148.
    EXPECT_EQ(seen, "Question|Go on?|262148");

    EXPECT_TRUE(win::setMessageBoxHandler(nullptr));  // hands back the one it replaced
    EXPECT_EQ(win::messageBox("text", "caption", 0), 0);
}

}  // namespace
