// The platform's message texts for its HRESULTs and error numbers.
#include "com/hresult_text.h"

#include <gtest/gtest.h>

namespace {

// Checks three ways to turn a code into text: systemMessageText gives the bare sentence or an
// empty string, formatMessageText ends an existing text with a line break, and errorMessageText
// falls back to a numbered message when the system has no text.
TEST(HresultText, SystemTexts) {
    struct Case {
        uint32_t code;
        const char* text;
    } cases[] = {
        {0x80004005, "Unspecified error"},
        {0x80004003, "Invalid pointer"},
        {0x80070057, "The parameter is incorrect."},
        {0x8007000E, "Not enough storage is available to complete this operation."},
        {0x80070005, "Access is denied."},
        {0x8000FFFF, "Catastrophic failure"},
        {0x80020005, "Type mismatch."},
        {0x8002000B, "Invalid index."},
        {0x80040154, "Class not registered"},
        {0x80091003, "The object identifier is poorly formatted."},
        {0x57, "The parameter is incorrect."},  // the low 16 bits, as an error number
        {0x05, "Access is denied."},
        {0x80040200, ""},  // the interface range has no system text
        {0x800402F3, ""},
        {0x4005, ""},
    };
    for (const Case& c : cases) {
        // 0x80004005 and 0x4005 share their low 16 bits, yet the second has no text, so a lookup
        // must not simply cut a code down to its low half.
        EXPECT_EQ(com::systemMessageText(HRESULT(c.code)), c.text) << std::hex << c.code;
        EXPECT_EQ(com::formatMessageText(HRESULT(c.code)),
                  *c.text ? std::string(c.text) + "\r\n" : std::string())
            << std::hex << c.code;
    }
}

TEST(HresultText, ErrorMessageFallbacks) {
    EXPECT_EQ(com::errorMessageText(E_FAIL), "Unspecified error");
    // The number is the distance from 0x80040200, the value of CONNECT_E_NOCONNECTION: that code
    // gives #0, and 0x800402F3 gives 0xF3, which is #243.
    EXPECT_EQ(com::errorMessageText(CONNECT_E_NOCONNECTION), "IDispatch error #0");
    EXPECT_EQ(com::errorMessageText(hresultFromCode(0x800402F3)), "IDispatch error #243");
    EXPECT_EQ(com::errorMessageText(hresultFromCode(0x80091099)), "Unknown error 0x80091099");
}

}  // namespace
