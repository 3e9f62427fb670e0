// The numeric and value parsers, their error reports, the parse members of values and types,
// and the engine they run on.
#include "commlib/parsers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "commlib/state_machine.h"
#include "files_fixture.h"

namespace {

using commlib_files_test::ReportCapture;
using Strings = std::vector<std::string>;

// The array holds 128 bytes and print is told 127, so one byte stays outside the limit it is
// given. The array is not cleared first: print has to write and end the text itself before it is
// copied into the returned string.
std::string printed(const tvlValue& v) {
    char buffer[128];
    v.print(buffer, sizeof buffer - 1, 1);
    return buffer;
}

// Each row goes through both number parsers, which must agree on status and type. The ANY types
// stand for numbers that fit the signed and the unsigned type of that width. So 7Fh (127) gives
// TVL_ANY8, 80h (128) only fits unsigned and gives TVL_UCHAR, and -5 only fits signed and gives
// TVL_CHAR.
TEST(CommlibFilesNumericParser, FindsTheNarrowestType) {
    // Digits and magnitude both decide between float and double. Six digits after the point still
    // give a float (1.234567), a seventh gives a double (1.2345678). 1e38 is a float, while 1e39
    // and 1e-38 are doubles.
    const struct {
        const char* text;
        TVLStatus status;
        TVLDataType type;
        // Compared for equality as a double, so a float row that is not exact in binary needs the
        // f suffix: 1.234567f widened to double differs from 1.234567. 1.5 and -0.5 are exact in
        // both types and need none.
        double value;
    } rows[] = {
        {"7Fh", TVL_NO_ERROR, TVL_ANY8, 127},
        {"80h", TVL_NO_ERROR, TVL_UCHAR, 128},
        {"1Fh ", TVL_NO_ERROR, TVL_ANY8, 31},
        {" ffffh", TVL_NO_ERROR, TVL_USHORT, 65535},
        {"FFFFFFFFh", TVL_NO_ERROR, TVL_ULONG, 4294967295.0},
        {"1FFFFFFFFh", TVL_NO_ERROR, TVL_ULONG, 4294967295.0},  // held at 32 bits
        {"1FH", TVL_SYNTAX_ERR, TVL_NONE, 0},
        {"-5", TVL_NO_ERROR, TVL_CHAR, -5},
        {"300", TVL_NO_ERROR, TVL_ANY16, 300},
        {"40000", TVL_NO_ERROR, TVL_USHORT, 40000},
        {"-40000", TVL_NO_ERROR, TVL_LONG, -40000},
        {"2147483647", TVL_NO_ERROR, TVL_ANY32, 2147483647.0},
        {"2147483648", TVL_NO_ERROR, TVL_ULONG, 2147483648.0},
        {"4294967295", TVL_NO_ERROR, TVL_ULONG, 4294967295.0},
        {"4294967296", TVL_NO_ERROR, TVL_DOUBLE, 4294967296.0},
        {"-2147483648", TVL_NO_ERROR, TVL_LONG, -2147483648.0},
        {"-2147483649", TVL_NO_ERROR, TVL_DOUBLE, -2147483649.0},
        {"1.5", TVL_NO_ERROR, TVL_FLOAT, 1.5},
        {"1.234567", TVL_NO_ERROR, TVL_FLOAT, 1.234567f},
        {"1.2345678", TVL_NO_ERROR, TVL_DOUBLE, 1.2345678},
        {"1e38", TVL_NO_ERROR, TVL_FLOAT, 1e38f},
        {"1e39", TVL_NO_ERROR, TVL_DOUBLE, 1e39},
        {"5e38", TVL_NO_ERROR, TVL_DOUBLE, 5e38},  // beyond the largest float
        {"1e-38", TVL_NO_ERROR, TVL_DOUBLE, 1e-38},
        {"-.5", TVL_NO_ERROR, TVL_FLOAT, -0.5},
        {"  12  ", TVL_NO_ERROR, TVL_ANY8, 12},
        {"-", TVL_NO_ERROR, TVL_CHAR, 0},  // a lone sign reads as 0
        {"1 2", TVL_SYNTAX_ERR, TVL_NONE, 0},
        {"12x", TVL_SYNTAX_ERR, TVL_NONE, 0},
        {"0x12", TVL_SYNTAX_ERR, TVL_NONE, 0},
    };
    for (const auto& r : rows) {
        // Made anew for each row, so the reports counted below belong to this row alone.
        ReportCapture reports;
        tvlValue v;
        EXPECT_EQ(tvlNumericParse(&v, r.text, nullptr), r.status) << r.text;
        // Starts as a text type of length 9, which no row yields. A failed parse that writes to
        // its target would therefore show in the comparison below.
        tvlTypeSize type(TVL_TEXT, 9);
        EXPECT_EQ(tvlNumericTypeParse(&type, r.text, nullptr), r.status) << r.text;
        if (r.status != TVL_NO_ERROR) {
            EXPECT_EQ(v.getRawType().type, TVL_NONE) << r.text;
            EXPECT_EQ(type, tvlTypeSize(TVL_TEXT, 9)) << r.text;  // left as it was
            const Strings lines = reports.take();
            // ASSERT rather than EXPECT, because the next line indexes the list. Two failing
            // parses of two lines each make four, and lines[1] is the message of the value parse,
            // which ran first.
            ASSERT_EQ(lines.size(), 4u) << r.text;  // marker and message, once per parse
            EXPECT_EQ(lines[1], "Syntax error in numerical string") << r.text;
            continue;
        }
        EXPECT_EQ(v.getRawType(), tvlTypeSize(r.type)) << r.text;
        EXPECT_EQ(type, tvlTypeSize(r.type)) << r.text;
        EXPECT_EQ(v.asDouble(0), r.value) << r.text;
        EXPECT_EQ(reports.take(), Strings{}) << r.text;
    }
}

// The end pointer cuts the number short: text + 3 leaves "123" of "12345", and the words behind it
// are never reached, so they cause no syntax error.
TEST(CommlibFilesNumericParser, ReadsOnlyUpToTheEndGiven) {
    const char text[] = "12345 and more";
    tvlValue v;
    EXPECT_EQ(tvlNumericParse(&v, text, text + 3), TVL_NO_ERROR);
    EXPECT_EQ(v.asDouble(0), 123);
    // A typed target keeps its type or refuses the number.
    tvlValue narrow{tvlTypeSize(TVL_UCHAR)};
    // 300 is above 255, the largest unsigned char. The target's type is not widened to make room,
    // the parse fails instead.
    EXPECT_EQ(tvlNumericParse(&narrow, "300", nullptr), TVL_INV_TYPE);
    tvlValue wide{tvlTypeSize(TVL_LONG)};
    // An untyped target would become TVL_ANY16 for the same text, as in the table of the test
    // above. Here the long stays a long and takes the number.
    EXPECT_EQ(tvlNumericParse(&wide, "300", nullptr), TVL_NO_ERROR);
    EXPECT_EQ(wide.getRawType(), tvlTypeSize(TVL_LONG));
    EXPECT_EQ(wide.asInt32(), 300);
}

TEST(CommlibFilesValueParser, ReadsEveryWrittenForm) {
    // Blanks alone are no error, they yield TVL_NO_VAL without a report. In a time, thousands in
    // the second part carry into the first: (5,1500) becomes 5 + 1 = 6 and 500. A list element
    // must fit a byte, so {300} is refused.
    const struct {
        const char* text;
        TVLStatus status;
        tvlTypeSize type;     // on success
        const char* printed;  // on success
        // Counted from the start of the text, leading blanks included: " { 10h, 255 } rest" has
        // one blank and twelve characters up to the closing brace, so 13. After an error it lies
        // past the characters already consumed, such as 6 for 'abc'x, where the x has been read.
        size_t stop;          // where the parse ended
        // Counted in lines, and one error takes two of them, marker and message. Four lines
        // therefore mean two errors reported for one text.
        size_t reports;
    } rows[] = {
        {"   ", TVL_NO_VAL, tvlTypeSize(), "", 3, 0},
        {"'abc'", TVL_NO_ERROR, tvlTypeSize(TVL_TEXT, 3), "'abc'", 5, 0},
        {"''", TVL_NO_ERROR, tvlTypeSize(TVL_TEXT, 0), "''", 2, 0},
        {"'a b,{c}'", TVL_NO_ERROR, tvlTypeSize(TVL_TEXT, 7), "'a b,{c}'", 9, 0},
        {"{1,2,3}", TVL_NO_ERROR, tvlTypeSize(TVL_BINARY, 3), "{01,02,03}", 7, 0},
        {" { 10h, 255 } rest", TVL_NO_ERROR, tvlTypeSize(TVL_BINARY, 2), "{10,FF}", 13, 0},
        {"(5,1500)", TVL_NO_ERROR, tvlTypeSize(TVL_RELTIME), "(6,500)", 8, 0},
        {"(5)", TVL_NO_ERROR, tvlTypeSize(TVL_RELTIME), "(5,000)", 3, 0},
        {" 40000 rest", TVL_NO_ERROR, tvlTypeSize(TVL_USHORT), "40000", 6, 0},
        {"-1.5", TVL_NO_ERROR, tvlTypeSize(TVL_FLOAT), "-1.500000", 4, 0},
        {"'abc' x", TVL_NO_ERROR, tvlTypeSize(TVL_TEXT, 3), "'abc'", 5, 0},
        {"{300}", TVL_SYNTAX_ERR, {}, "", 5, 2},
        {"{1x}", TVL_SYNTAX_ERR, {}, "", 4, 4},  // the number's report, then the list's
        {"'abc'x", TVL_SYNTAX_ERR, {}, "", 6, 2},
        {"'abc", TVL_SYNTAX_ERR, {}, "", 4, 2},
        {"{1,2", TVL_SYNTAX_ERR, {}, "", 4, 2},
        {"(1,70000)", TVL_SYNTAX_ERR, {}, "", 9, 2},
        {"12x", TVL_SYNTAX_ERR, {}, "", 3, 2},
    };
    for (const auto& r : rows) {
        // The same row serves the value parser and the type parser. They must agree on the status,
        // the stopping place and the number of reports, whichever of them runs.
        for (const bool typeOnly : {false, true}) {
            ReportCapture reports;
            tvlValue v;
            // No row yields TVL_POINTER, so finding it afterwards shows that a blank or failed
            // parse left the type alone.
            tvlTypeSize type(TVL_POINTER);
            const char* stop = nullptr;
            const TVLStatus status = typeOnly ? tvlTypeSizeParse(&type, r.text, &stop)
                                              : tvlValueParse(&v, r.text, &stop);
            EXPECT_EQ(status, r.status) << r.text << typeOnly;
            // The subtraction needs a stop pointer into r.text, so both parsers have to set it on
            // every outcome, including blank and faulty text.
            EXPECT_EQ(size_t(stop - r.text), r.stop) << r.text << typeOnly;
            EXPECT_EQ(reports.take().size(), r.reports) << r.text << typeOnly;
            if (typeOnly) {
                // Anything but success must leave the starting type in place, and that includes
                // TVL_NO_VAL.
                EXPECT_EQ(type, r.status == TVL_NO_ERROR ? r.type : tvlTypeSize(TVL_POINTER))
                    << r.text;
            } else if (r.status == TVL_NO_ERROR) {
                EXPECT_EQ(v.getRawType(), r.type) << r.text;
                EXPECT_EQ(printed(v), r.printed) << r.text;
            }
        }
    }
}

TEST(CommlibFilesValueParser, MarkerShowsTheTextAroundTheError) {
    // A longer text is cut to six characters, with dots on each side where something was left out.
    // In the first row the error is at the k, so three characters before it and three from it on
    // are shown. When the text ends too early the window holds its last six characters, and a text
    // of five is shown whole.
    const struct {
        const char* text;
        // The message puts its own quotes around the whole text, so a text that begins with a
        // quote shows two in a row.
        Strings reports;
    } rows[] = {
        {"'abcdefghij'klmnop",
         {"/--> .. ij'klm ..", "Syntax error in data string ''abcdefghij'klmnop'"}},
        {"'ab'c", {"/--> 'ab'c", "Syntax error in data string ''ab'c'"}},
        {"{1,2,3,4,5,6,7,8,9",
         {"/--> .. ,7,8,9", "Syntax error in data string '{1,2,3,4,5,6,7,8,9'"}},
        {"'xy'zzzzzzzzzz", {"/--> .. xy'zzz ..", "Syntax error in data string ''xy'zzzzzzzzzz'"}},
    };
    for (const auto& r : rows) {
        ReportCapture reports;
        tvlValue v;
        EXPECT_EQ(tvlValueParse(&v, r.text, nullptr), TVL_SYNTAX_ERR) << r.text;
        EXPECT_EQ(reports.take(), r.reports) << r.text;
    }
}

// A typed target takes a value only if its type and length have room for it. A refusal leaves type
// and content as they were: the byte 200 is still 200 after 'abc'. A text of length 20 keeps that
// length when it takes the six characters of 'abcdef'.
TEST(CommlibFilesValueParser, ParseMembersKeepTheTargetsType) {
    const struct {
        const char* what;
        tvlValue target;
        const char* text;
        TVLStatus status;
        tvlTypeSize type;
        const char* printed;
    } rows[] = {
        {"long takes a small number", tvlValue(0L), "5", TVL_NO_ERROR, TVL_LONG, "5"},
        {"byte refuses a text", tvlValue(static_cast<unsigned char>(200)), "'abc'", TVL_INV_TYPE,
         TVL_UCHAR, "200"},
        {"short text refuses a longer one", tvlValue("ab"), "'abc'", TVL_INV_TYPE,
         tvlTypeSize(TVL_TEXT, 2), "'ab'"},
        {"long text takes a shorter one", tvlValue(tvlTypeSize(TVL_TEXT, 20)), "'abcdef'",
         TVL_NO_ERROR, tvlTypeSize(TVL_TEXT, 20), "'abcdef'"},
        {"byte string refuses a longer list", tvlValue(tvlTypeSize(TVL_BINARY, 2)), "{1,2,3}",
         TVL_INV_TYPE, tvlTypeSize(TVL_BINARY, 2), "{00,00}"},
        {"time takes a time", tvlValue(tvlRelTime(9, 9)), "(1, 2)", TVL_NO_ERROR, TVL_RELTIME,
         "(1,002)"},
        {"untyped takes a list", tvlValue(), "{1,2}", TVL_NO_ERROR, tvlTypeSize(TVL_BINARY, 2),
         "{01,02}"},
    };
    for (const auto& r : rows) {
        ReportCapture reports;
        // The rows are const, so the parse works on a copy of the target.
        tvlValue v(r.target);
        EXPECT_EQ(v.parse(r.text, nullptr), r.status) << r.what;
        EXPECT_EQ(v.getRawType(), r.type) << r.what;
        EXPECT_EQ(printed(v), r.printed) << r.what;
        const Strings lines = reports.take();
        if (r.status == TVL_INV_TYPE) {
            // Stops the test before lines[1] is read from a list that is too short.
            ASSERT_EQ(lines.size(), 2u) << r.what;
            EXPECT_EQ(lines[1], std::string("Invalid type in data string '") + r.text + "'");
        } else {
            EXPECT_EQ(lines, Strings{}) << r.what;
        }
    }

    // A copy that shares a long text keeps its own when the other parses a new one.
    tvlValue original(tvlTypeSize(TVL_TEXT, 20));
    ASSERT_EQ(original.setValue("original text", 0xFFFF), TVL_NO_ERROR);
    tvlValue copy(original);
    // The rest of this check depends on both values using one buffer. If they did not, the
    // original would survive the parse whether or not the copy is separated first.
    ASSERT_EQ(copy.buffer(), original.buffer());
    EXPECT_EQ(copy.parse("'changed'", nullptr), TVL_NO_ERROR);
    EXPECT_STREQ(copy.asText(), "changed");
    EXPECT_STREQ(original.asText(), "original text");

    tvlTypeSize type;
    const char* stop = nullptr;
    EXPECT_EQ(type.parse("'abc' more", &stop), TVL_NO_ERROR);
    EXPECT_EQ(type, tvlTypeSize(TVL_TEXT, 3));
    // The stop pointer rests right after the closing quote, and the blank behind it is not
    // consumed.
    EXPECT_STREQ(stop, " more");
    // Uses the type left by the parse before it: blank text must neither change nor clear the
    // length of 3.
    EXPECT_EQ(type.parse("  ", &stop), TVL_NO_VAL);
    EXPECT_EQ(type, tvlTypeSize(TVL_TEXT, 3));
}

// The parsers are shared by every thread: each parse keeps its state on its own stack.
TEST(CommlibFilesValueParser, ParsesOnManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    // One counter for each thread, so no two threads write the same element and no lock is needed.
    std::vector<int> wrong(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &wrong] {
            // The threads only count mismatches. The test compares the counters on its own thread
            // afterwards.
            for (int i = 0; i < 2000; ++i) {
                // The remainder keeps the second element within a byte: i = 300 writes 44. The
                // first is the thread's number, so bytes that came from another thread's parse
                // would show.
                const std::string text =
                    "{" + std::to_string(t) + "," + std::to_string(i % 256) + "}";
                tvlValue v;
                // The order matters: the bytes are read only once the parse has succeeded and the
                // value holds a two-byte string.
                if (tvlValueParse(&v, text.c_str(), nullptr) != TVL_NO_ERROR ||
                    v.asBinary()[0] != t || v.asBinary()[1] != i % 256)
                    ++wrong[t];
            }
        });
    // All threads must have ended before the counters are read. A thread object destroyed while
    // still joinable would also end the program.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// The digits are those of the scientific form, so -1e39 has none and exponent 39. One third is
// 3.33...e-1, which gives exponent -1 and a count that stops at 14. Infinity and NaN return 1
// instead of 0.
TEST(CommlibFilesSignificantDigits, CountsDigitsAfterThePoint) {
    const struct {
        double value;
        short result;
        int32_t digits, exponent;
    } rows[] = {
        {1.5, 0, 1, 0},       {1.2345678, 0, 7, 0},  {-1e39, 0, 0, 39}, {0.0, 0, 0, 0},
        {1.0 / 3, 0, 14, -1}, {INFINITY, 1, -1, -1}, {NAN, 1, -1, -1},
    };
    for (const auto& r : rows) {
        // Starting at -1 means a finite value has to overwrite the digits, since the counts
        // expected for it are zero or more.
        int32_t digits = -1, exponent = -1;
        EXPECT_EQ(tvlSignificantDigits(r.value, digits, exponent), r.result) << r.value;
        EXPECT_EQ(digits, r.digits) << r.value;
        EXPECT_EQ(exponent, r.exponent) << r.value;
    }
}

// A table whose last state has no default row would be walked past its end: such a machine
// refuses to run.
TEST(CommlibFilesStateMachine, RefusesATableWithoutItsDefaultRows) {
    // The machine hands its callbacks the base record. Their cast down to Count is valid only
    // because each run below is given a Count.
    struct Count : tvlParseRecord {
        int steps = 0, finals = 0;
    };
    // A row holds a test, the next state and an action. A null test makes it the default row, and
    // this one stays in state 0 and counts every character.
    static const tvlStateMachine::Row good[] = {
        {nullptr, 0, [](const char*, tvlParseRecord& r) { ++static_cast<Count&>(r).steps; }}};
    // A test that accepts everything does not make a default row: only a null test counts, so this
    // table is refused.
    static const tvlStateMachine::Row missingDefault[] = {{[](int) { return 1; }, 0, nullptr}};
    // The table has one state, numbered 0, so a next state of 1 points past it.
    static const tvlStateMachine::Row badNext[] = {{nullptr, 1, nullptr}};
    const auto final = [](const char*, tvlParseRecord& r, int) { ++static_cast<Count&>(r).finals; };
    const char* text = "abc";
    // The tuples must all have the same type for the braced list to compile, which is why each
    // machine is held by a shared_ptr.
    for (const auto& [what, machine, steps, finals] :
         {std::tuple{"good", std::make_shared<tvlStateMachine>(good, 1, final), 2, 1},
          std::tuple{"no default row", std::make_shared<tvlStateMachine>(missingDefault, 1, final),
                     0, 0},
          std::tuple{"next state beyond the table",
                     std::make_shared<tvlStateMachine>(badNext, 1, final), 0, 0}}) {
        Count count;
        const char* cursor = text;
        // The end is text + 2, so the good table steps over 'a' and 'b' and then calls the final
        // action once. The refused tables have no action that could count a step, so for them it
        // is the final count of 0 that shows nothing ran.
        machine->run(&cursor, text + 2, count, 0);
        EXPECT_EQ(count.steps, steps) << what;
        EXPECT_EQ(count.finals, finals) << what;
    }
}

}  // namespace
