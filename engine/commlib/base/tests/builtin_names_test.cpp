// The built-in English name tables: their edges, null names, and the sets whose names are
// not built in.
#include "commlib/builtin_names.h"

#include <gtest/gtest.h>

namespace {

namespace names = tvlBuiltinNames;

// Checks the name lookups against one table of rows, each pairing a call's answer with the text it
// should give. Several rows come in pairs at an edge, the last number that has an entry and the
// first one past it, such as usages 16 and 17 or families 25 and 26. Negative numbers are covered
// too: -1 is a real value in set 3 but out of range for adapters.
TEST(CommlibFilesNames, LookupsAnswerWithinTheirTables) {
    // The lookups run while this array is being filled, before the loop starts. The last row reads
    // statusNames directly, so no lookup function checks its index.
    const struct {
        const char* what;
        const char* name;
        // Null differs from "(invalid)": adapter 11 and protocol 8 give a null pointer, while
        // adapter 13 and protocol 9 give the text. Units 0 shows a third answer, an empty
        // abbreviation.
        const char* expected;  // null: no name
    } rows[] = {
        {"set 96", names::setName(96), "(invalid)"},
        {"set 3", names::setName(3), "Dependency Rule"},
        {"set 95", names::setName(95), "Engine Status (for VOSK)"},
        {"set 3 value 1", names::setValueName(3, 1), "False"},
        {"set 3 value 4", names::setValueName(3, 4), "(invalid)"},
        {"set 3 value -1", names::setValueName(3, -1), "True"},
        {"set 0 value 0", names::setValueName(0, 0), "(invalid)"},
        {"set 0 value 1", names::setValueName(0, 1), "(invalid)"},
        {"set 96 value 0", names::setValueName(96, 0), "(invalid)"},
        {"set 54 value 1", names::setValueName(54, 1), "Running"},
        {"set 57 value 7", names::setValueName(57, 7), "00000"},
        {"set 26 value 0", names::setValueName(26, 0), "Min, Max"},
        {"set 68 value 1", names::setValueName(68, 1), "12 VDC \"ON\""},
        {"set 85 value 55", names::setValueName(85, 55), "55 - Lighting - Operator Controls"},
        {"set 85 value 56", names::setValueName(85, 56), "(invalid)"},
        {"set 1 value 0", names::setValueName(1, 0), "(invalid)"},
        {"set 1 value 104", names::setValueName(1, 104), "104"},
        {"set 1 value 105", names::setValueName(1, 105), "(invalid)"},
        {"set 64 value 4", names::setValueName(64, 4), "4"},
        {"set 79 value 1", names::setValueName(79, 1), "1"},
        {"set 79 value 2", names::setValueName(79, 2), "(invalid)"},
        {"units 12 name", names::unitsName(12), "(invalid)"},
        {"units 0 abbreviation", names::unitsAbbrev(0), ""},
        {"units 80", names::unitsName(80), "Pounds per minute"},
        {"units 81", names::unitsAbbrev(81), "(invalid)"},
        {"usage 16", names::usageName(16), "Save and restore only"},
        {"usage 17", names::usageName(17), "(invalid)"},
        {"family 25", names::unitsFamilyName(25), "Fuel Pressure"},
        {"family 26", names::unitsFamilyName(26), "(invalid)"},
        {"feature 5", names::featureName(5), "J Muxing"},
        {"feature 6", names::featureName(6), "(invalid)"},
        {"adapter 9", names::dlaTypeName(9), "TVL_DLA_MODEM"},
        {"adapter 11", names::dlaTypeName(11), nullptr},
        {"adapter 13", names::dlaTypeName(13), "(invalid)"},
        {"adapter -1", names::dlaTypeName(-1), "(invalid)"},
        {"protocol 7", names::protTypeName(7), "TVL_PROT_CAN_11BIT_ID"},
        {"protocol 8", names::protTypeName(8), nullptr},
        {"protocol 9", names::protTypeName(9), "(invalid)"},
        {"status 42", names::statusNames[42], "TVL_APP_TIMEOUT"},
    };
    for (const auto& r : rows) {
        // A null expectation demands a null pointer; the other rows compare characters, since
        // EXPECT_EQ on two char pointers would compare addresses.
        if (r.expected == nullptr)
            EXPECT_EQ(r.name, nullptr) << r.what;
        else
            EXPECT_STREQ(r.name, r.expected) << r.what;
    }
}

}  // namespace
