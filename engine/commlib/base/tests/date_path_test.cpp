// Dates as the text files write them and the reports print them, and file paths split into
// their parts.
#include <gtest/gtest.h>

#include <string>

#include "commlib/date.h"
#include "commlib/file_path.h"

namespace {

// Parses date texts and splits path texts, comparing each part with a table row. The date rows
// show that valid records the form of the text rather than its range: 13/1/2000 is valid though
// its month prints as "(invalid)", while 12/31 lacks a year and leaves every field 0. Short years
// from 70 to 99 fall in the 1900s and those from 0 to 69 in the 2000s.
TEST(CommlibFilesDate, ParsesMonthDayYearTexts) {
    const struct {
        const char* text;
        uint16_t month, day, valid, year;
        const char* printed;
    } rows[] = {
        {"01/02/2003", 1, 2, 1, 2003, "January 2, 2003"},
        {"12/31/99", 12, 31, 1, 1999, "December 31, 1999"},
        {"1/1/5", 1, 1, 1, 2005, "January 1, 2005"},
        {"7/4/1850", 7, 4, 1, 1850, "July 4, 1850"},
        {"3/4/70", 3, 4, 1, 1970, "March 4, 1970"},
        {"3/4/69", 3, 4, 1, 2069, "March 4, 2069"},
        {" 08 / 09 / 00", 8, 9, 1, 2000, "August 9, 2000"},
        {"13/1/2000", 13, 1, 1, 2000, "(invalid) 1, 2000"},
        {"0/0/0", 0, 0, 1, 2000, "(invalid) 0, 2000"},
        {"12/31", 0, 0, 0, 0, "(invalid)"},
        {"", 0, 0, 0, 0, "(invalid)"},
        {nullptr, 0, 0, 0, 0, "(invalid)"},
    };
    for (const auto& r : rows) {
        // Streaming a null char pointer into a message is not allowed, so the null row gets a
        // label.
        const char* what = r.text != nullptr ? r.text : "null";
        const tvlDate d(r.text);
        EXPECT_EQ(d.month, r.month) << what;
        EXPECT_EQ(d.day, r.day) << what;
        EXPECT_EQ(d.valid, r.valid) << what;
        EXPECT_EQ(d.year, r.year) << what;
        EXPECT_STREQ(d.asText().at(0), r.printed) << what;
    }
    // Only the first 79 characters count.
    const std::string longText = "1/2/" + std::string(75, '0') + "7";
    // The prefix and the 75 zeros fill exactly 79 characters, so the 7 is dropped and year 0 reads
    // as 2000.
    EXPECT_EQ(tvlDate(longText.c_str()).year, 2000);
    EXPECT_STREQ(tvlDate().asText().at(0), "(invalid)");
}

// The directory keeps its last separator, of either kind. The extension starts after the last dot
// of the file name, so the dot in dir.x/name does not count and .pombel has an empty base.
TEST(CommlibFilesPath, SplitsDirectoryNameBaseAndExtension) {
    const struct {
        const char* path;
        const char *directory, *name, *base, *extension;
    } rows[] = {
        {"C:\\data\\tokens.qzc", "C:\\data\\", "tokens.qzc", "tokens", "qzc"},
        {"tokens", "", "tokens", "tokens", ""},
        {".pombel", "", ".pombel", "", "pombel"},
        {"a/b\\c.d.e", "a/b\\", "c.d.e", "c.d", "e"},
        {"dir.x/name", "dir.x/", "name", "name", ""},
        {"data/", "data/", "", "", ""},
        {"name.", "", "name.", "name", ""},
        {"", "", "", "", ""},
    };
    for (const auto& r : rows) {
        tvlString text;
        text.assign(r.path, tvlString::npos);
        const tvlFilePath p(text);
        EXPECT_STREQ(p.directory().at(0), r.directory) << r.path;
        EXPECT_STREQ(p.fileName().at(0), r.name) << r.path;
        EXPECT_STREQ(p.baseName().at(0), r.base) << r.path;
        EXPECT_STREQ(p.extension().at(0), r.extension) << r.path;
    }
}

}  // namespace
