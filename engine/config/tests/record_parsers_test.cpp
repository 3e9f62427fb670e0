// The record parsers of formats 2.0 and 3.8: one record into one item, field by field, and the
// records they refuse. (Enumerations over several records are the readers' tests.)
#include <gmock/gmock.h>

#include "com/safearray.h"
#include "config/vocabulary.h"
#include "config_texts.h"

namespace config {
namespace {

using test::QuenfoldTest;
using test::raisedBy;
using ::testing::HasSubstr;
using Item = IQzSymbolicData;

// A format 2.0 record: name, units, name table 1A, offset 4, index 2, letter, access 3, size 2,
// display 5, sign, multiplier, offset, subfile 7, related axis, and the dates and comment.
std::string record20(const std::string& name, const std::string& letter,
                     const std::string& multiplier = "1", const std::string& offset = "0",
                     const std::string& tail = "0406099999;a comment",
                     const std::string& units = "rpm", const std::string& related = "9",
                     const std::string& sign = "U") {
    // With the defaults, record20("P", "N") gives "P,rpm,1A,4,2,N,3,2,5,U,1,0,7,9,0406099999;a
    // comment": 15 comma-separated fields, the last holding both dates, then the comment after the
    // semicolon. An enumeration adds its list to the tail, after the dates.
    return name + "," + units + ",1A,4,2," + letter + ",3,2,5," + sign + "," + multiplier + "," +
           offset + ",7," + related + "," + tail;
}

// A format 3.8 record with the same numbers, two unused fields, subfile 7, related axes, group
// list, activation version and the rest.
std::string record38(const std::string& name, char letter, const std::string& multiplier = "1",
                     const std::string& offset = "0", const std::string& axes = "0",
                     const std::string& groups = "1", const std::string& tail = "V9;a comment",
                     char sign = 'U') {
    // With the defaults, record38("P", 'N') gives "P,rpm,1A,4,2,N,3,2,5,U,1,0,u,u,7,0,1,V1,V9;a
    // comment", which is 19 fields. The units are fixed here, so a test that varies them has to
    // write out its own record.
    return name + ",rpm,1A,4,2," + letter + ",3,2,5," + sign + "," + multiplier + "," + offset +
           ",u,u,7," + axes + "," + groups + ",V1," + tail;
}

// Each test feeds one record to a new item, through parsed when the record must be accepted and
// through refused when it must raise an error. The format argument is 0 for format 2.0 and 1 for
// format 3.8.
class QuenfoldRecords : public QuenfoldTest {
  protected:
    static com::Ptr<CConfigItemWend> parsed(const std::string& record, int32_t format) {
        // The item starts without a name, so a name found later can only have come from the
        // record.
        com::Ptr<CConfigItemWend> item = createConfigItem(nullptr, tagQzSymbolicType::SymDynamic);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value. After a failure the test goes on with whatever the item holds.
        EXPECT_EQ(item->ReadRecord(record, format), S_OK) << record;
        return item;
    }
    static test::Raised refused(const std::string& record, int32_t format) {
        com::Ptr<CConfigItemWend> item = createConfigItem(nullptr, tagQzSymbolicType::SymDynamic);
        return raisedBy([&] { item->ReadRecord(record, format); });
    }
    // Asks Exists first, so a missing key gives back an empty variant instead of a failed
    // get_Item. Tests rely on VT_EMPTY to tell "no entry" from an entry whose value is 0.
    static com::Variant extra(CConfigItemWend* item, std::string_view key) {
        com::Variant name(key), value;
        VARIANT_BOOL present = VARIANT_FALSE;
        EXPECT_EQ(item->Exists(name.ptr(), &present), S_OK);
        if (present) {
            EXPECT_EQ(item->get_Item(name.ptr(), value.ptr()), S_OK);
        }
        return value;
    }
    // A plain number and a one-element array both come back as a one-element vector. A test that
    // cares about the difference must look at the variant's type itself, as GroupNumbers does for
    // axes.
    static std::vector<int32_t> groups(Item* item) {
        com::Variant v = variantOf(&Item::get_GroupNumber, item);
        if (v.vt() == VT_I4) return {v.get().lVal};
        std::vector<int32_t> out;
        for (int32_t i = 0; i < int32_t(com::elementCount(v.get().parray)); ++i) {
            int32_t n = 0;
            SafeArrayGetElement(v.get().parray, &i, &n);
            out.push_back(n);
        }
        return out;
    }
    static uint8_t letterOf(Item* item) {
        uint8_t letter = 0;
        item->get_ConfigFileType(&letter);
        return letter;
    }
    // For plain values, with T deduced from the getter. BSTR and VARIANT properties go through
    // textOf and variantOf instead, whose wrappers hold the returned value.
    template <class T>
    static T value(HRESULT (Item::*get)(T*), Item* item) {
        T out{};
        EXPECT_EQ((item->*get)(&out), S_OK);
        return out;
    }
};

TEST_F(QuenfoldRecords, AFormat20RecordFillsEveryProperty) {
    // The blanks around the fields are deliberate: name, units, letter, sign, offset and comment
    // must all come out trimmed.
    com::Ptr<CConfigItemWend> item = parsed(
        "  SPEED , rpm ,1A,4,2, N ,3,2,-1, S ,/0.5, 10 ,7,9, 04060 04366 ; engine speed  ", 0);
    EXPECT_EQ(textOf(&Item::get_Name, item), "SPEED");
    EXPECT_EQ(textOf(&Item::get_Units, item), "rpm");
    EXPECT_EQ(value(&Item::get_NameTableName, item.get()), 0x1A);
    EXPECT_EQ(variantOf(&Item::get_AddressingOffset, item).get().lVal, 4);
    EXPECT_EQ(value(&Item::get_IndexTable, item.get()), 2);
    EXPECT_EQ(letterOf(item), 'N');
    EXPECT_EQ(value(&Item::get_AccessLevel, item.get()), 3);
    EXPECT_EQ(variantOf(&Item::get_Size, item).get().lVal, 2);
    EXPECT_EQ(value(&Item::get_IsSigned, item.get()), 1);
    EXPECT_EQ(value(&Item::get_ByteOrder, item.get()), 4);
    // The slash in "/0.5" only sets the invert flag; the number is stored as written, 0.5, and not
    // turned into 2.
    EXPECT_EQ(value(&Item::get_InvertScalarMultiplier, item.get()), 1);
    EXPECT_EQ(variantOf(&Item::get_ScalarMultiplier, item).get().dblVal, 0.5);
    EXPECT_EQ(variantOf(&Item::get_ScalarOffset, item).get().dblVal, 10.0);
    EXPECT_EQ(value(&Item::get_SubfileNumber, item.get()), 7);
    // The one related-axis field feeds two properties: the related axis, and a group list with
    // that single number.
    EXPECT_EQ(value(&Item::get_RelatedAxis, item.get()), 9);
    EXPECT_EQ(groups(item), std::vector<int32_t>{9});
    // Each date is a two-digit year and a day of the year. In "04060" day 60 of the leap year 2004
    // is 31 + 29, hence February 29 and "022904"; day 366 is December 31.
    EXPECT_EQ(textOf(&Item::get_ActivationVersion, item), "022904");
    EXPECT_EQ(textOf(&Item::get_DeactivationVersion, item), "123104");
    EXPECT_EQ(textOf(&Item::get_Comment, item), "engine speed");
    // The display format number is kept as an unsigned decimal text (and the stored text is
    // returned as it is because the multiplier is inverted).
    EXPECT_EQ(textOf(&Item::get_DisplayFormat, item), "4294967295");
    // No enumeration table, since the letter is 'N' and not 'S'.
    EXPECT_EQ(variantOf(&Item::get_NonAddressableData, item).vt(), VT_EMPTY);
}

TEST_F(QuenfoldRecords, AFormat38RecordFillsEveryProperty) {
    com::Ptr<CConfigItemWend> item =
        parsed(" SPEED , rpm ,1A,4,2,Y,3,2,5,S, 2 ,/4,u,u,-2, 1F:2E ,A:b:C,V1 ,V9 ;note", 1);
    EXPECT_EQ(textOf(&Item::get_Name, item), "SPEED");
    EXPECT_EQ(textOf(&Item::get_Units, item), "rpm");
    EXPECT_EQ(value(&Item::get_NameTableName, item.get()), 0x1A);
    EXPECT_EQ(letterOf(item), 'Y');
    EXPECT_EQ(value(&Item::get_IsSigned, item.get()), 1);
    EXPECT_EQ(variantOf(&Item::get_ScalarMultiplier, item).get().dblVal, 2.0);
    // In this record the offset carries the slash, "/4", so the invert flag belongs to the offset
    // while the value stays 4.
    EXPECT_EQ(value(&Item::get_InvertScalarOffset, item.get()), 1);
    EXPECT_EQ(variantOf(&Item::get_ScalarOffset, item).get().dblVal, 4.0);
    EXPECT_EQ(value(&Item::get_SubfileNumber, item.get()), -2);
    // The axes field "1F:2E" is split at the colon and read as hexadecimal, x first and then y.
    EXPECT_EQ(extra(item, vocabulary::related_x_axis_id).get().lVal, 0x1F);
    EXPECT_EQ(extra(item, vocabulary::related_y_axis_id).get().lVal, 0x2E);
    EXPECT_EQ(groups(item), (std::vector<int32_t>{0xA, 0xB, 0xC}));  // every letter, in order
    EXPECT_EQ(textOf(&Item::get_ActivationVersion, item), "V1 ");    // as written
    EXPECT_EQ(textOf(&Item::get_DeactivationVersion, item), "V9 ");
    EXPECT_EQ(textOf(&Item::get_Comment, item), "note");
    EXPECT_EQ(value(&Item::get_RelatedAxis, item.get()), 0);  // not a 3.8 field
}

// Letters are case-sensitive, and the two formats accept different sets: 'F' is valid in 2.0 but
// refused in 3.8.
TEST_F(QuenfoldRecords, TypeLettersEachFormatAccepts) {
    struct Case {
        std::string letterField;
        int32_t format;
        char stored;  // 0: refused
    } const cases[] = {
        {"B", 0, 'B'}, {" B ", 0, 'B'}, {"b", 0, 0},   {" b ", 0, 0}, {"D", 0, 0},
        {"S", 0, 'S'}, {"W", 0, 0},     {"M", 0, 'M'}, {"F", 0, 'F'}, {"7", 0, 0},
        {"B", 1, 'B'}, {"S", 1, 'S'},   {"F", 1, 0},   {"O", 1, 0},   {"b", 1, 0},
    };
    for (const Case& c : cases) {
        // An 'S' record also needs an enumeration list. Without "A=1" it would be refused for the
        // missing list, and the case would say nothing about the letter.
        const bool list = c.letterField == "S";
        const std::string record =
            c.format == 0
                ? record20("P", c.letterField, "1", "0", list ? "0406099999,A=1;x" : "0406099999;x")
                : record38("P", c.letterField[0], "1", "0", "0", "1", list ? "V9,A=1;x" : "V9;x");
        if (c.stored) {
            EXPECT_EQ(letterOf(parsed(record, c.format)), c.stored) << record;
            continue;
        }
        const test::Raised raised = refused(record, c.format);
        EXPECT_EQ(raised.hr, E_INVALIDARG) << record;
        // The 3.8 parser adds the offending record to its message, while for 2.0 just the fixed
        // text is checked.
        EXPECT_THAT(raised.chain,
                    HasSubstr(c.format == 0 ? "Invalid Configuration data type field value"
                                            : "Invalid Configuration data type field value : "
                                              "Line P,rpm"))
            << record;
        // The error chain must also name the parser that refused the record, which shows that the
        // format number chose the right one.
        EXPECT_THAT(raised.chain, HasSubstr(c.format == 0 ? "CConfigItemWend::ReadWend20"
                                                          : "CConfigItemWend::ReadWend38"));
    }
}

// A multiplier that starts with a letter is a reference to another item, stored as a path under
// "ConfigFile."; otherwise it is a number. A leading slash is taken off first and sets the invert
// flag in both cases. HEX units suppress a numeric multiplier but not a named one.
TEST_F(QuenfoldRecords, ScalingFields) {
    struct Case {
        std::string multiplier, units;
        VARTYPE vt;
        double number;
        const char* path;
        int32_t inverted;
    } const cases[] = {
        {"/0.5", "rpm", VT_R8, 0.5, nullptr, 1},
        {"0.5", "rpm", VT_R8, 0.5, nullptr, 0},
        {"FACTOR_1", "rpm", VT_BSTR, 0, "ConfigFile.FACTOR_1", 0},
        {"/FACTOR_1", "rpm", VT_BSTR, 0, "ConfigFile.FACTOR_1", 1},
        {"_x", "rpm", VT_R8, 0.0, nullptr, 0},   // not a letter: a number, read as 0
        {"2.5", "HEX", VT_R8, 1.0, nullptr, 0},  // HEX units keep the default 1.0
        {"NAMED", "HEX", VT_BSTR, 0, "ConfigFile.NAMED", 0},
    };
    for (const Case& c : cases) {
        // Both formats must scale alike, so each case runs once per format. The 3.8 record is
        // spelled out because record38 has no parameter for the units.
        for (int32_t format : {0, 1}) {
            const std::string record =
                format == 0 ? record20("P", "N", c.multiplier, "0", "0406099999;x", c.units)
                            : std::string("P,") + c.units + ",1A,4,2,N,3,2,5,U," + c.multiplier +
                                  ",0,u,u,7,0,1,V1,V9;x";
            com::Ptr<CConfigItemWend> item = parsed(record, format);
            const com::Variant m = variantOf(&Item::get_ScalarMultiplier, item);
            // ASSERT, because the next checks read a union member chosen by the type; going on
            // with the wrong type would read a double as a string pointer or the reverse.
            ASSERT_EQ(m.vt(), c.vt) << record;
            if (c.vt == VT_R8) {
                EXPECT_EQ(m.get().dblVal, c.number) << record;
            } else {
                EXPECT_EQ(com::bstrToAnsi(m.get().bstrVal), c.path) << record;
            }
            EXPECT_EQ(value(&Item::get_InvertScalarMultiplier, item.get()), c.inverted);
        }
    }
    // An enumeration keeps its multiplier field as the bit mask and no scaling.
    com::Ptr<CConfigItemWend> mask = parsed(record20("E", "S", "/0F", "3", "0406099999,A=1;x"), 0);
    // The mask is the text "0F", without the slash and not converted to a number. The offset 3 in
    // the record is dropped as well, so both scaling values stay at their defaults.
    EXPECT_EQ(com::bstrToAnsi(extra(mask, vocabulary::bitMask).get().bstrVal), "0F");
    EXPECT_EQ(variantOf(&Item::get_ScalarMultiplier, mask).get().dblVal, 1.0);
    EXPECT_EQ(variantOf(&Item::get_ScalarOffset, mask).get().dblVal, 0.0);
}

// The first five characters are the activation date and the rest the deactivation date, with an
// optional blank between. Each part is judged by itself: "04A6004061" loses its activation date
// but still gives "030104", day 61 of 2004. In "99999" day 999 of 1999 runs past the year, and
// what remains after the 334 days before December is 665, hence "1266599".
TEST_F(QuenfoldRecords, Format20Dates) {
    struct Case {
        const char* versions;
        const char* activation;
        const char* deactivation;
    } const cases[] = {
        {"0406004061", "022904", "030104"},
        {"04059 99999", "022804", "1266599"},  // the day is not checked against the year
        {"0406", "", ""},                      // under five characters: neither
        {"040600406", "022904", ""},           // a deactivation part of four characters
        {"04A6004061", "", "030104"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        com::Ptr<CConfigItemWend> item =
            parsed(record20("P", "N", "1", "0", std::string(c.versions) + ";x"), 0);
        EXPECT_EQ(textOf(&Item::get_ActivationVersion, item), c.activation) << c.versions;
        EXPECT_EQ(textOf(&Item::get_DeactivationVersion, item), c.deactivation) << c.versions;
    }
}

// Letters 'Y' and 'Z' take the axes, while 'X' and 'N' ignore the field. A lone "0" means no axis
// and leaves no entry, yet in "0:5" the zero is stored as the x axis.
TEST_F(QuenfoldRecords, RelatedAxesOfFormat38) {
    struct Case {
        char letter;
        const char* axes;
        int32_t x, y;  // -1: no entry
    } const cases[] = {
        {'Y', "1F:2E", 0x1F, 0x2E}, {'Z', "1F:2E", 0x1F, 0x2E}, {'Y', "1F", 0x1F, -1},
        {'Z', "0", -1, -1},         {'Y', "0:5", 0, 5},         {'X', "1F:2E", -1, -1},
        {'N', "1F", -1, -1},
    };
    for (const Case& c : cases) {
        com::Ptr<CConfigItemWend> item = parsed(record38("A", c.letter, "1", "0", c.axes), 1);
        const com::Variant x = extra(item, vocabulary::related_x_axis_id);
        const com::Variant y = extra(item, vocabulary::related_y_axis_id);
        // An absent entry is mapped to -1 so that it can be told from a stored axis 0.
        EXPECT_EQ(x.vt() == VT_EMPTY ? -1 : x.get().lVal, c.x) << c.letter << c.axes;
        EXPECT_EQ(y.vt() == VT_EMPTY ? -1 : y.get().lVal, c.y) << c.letter << c.axes;
    }
}

TEST_F(QuenfoldRecords, GroupNumbers) {
    // Format 2.0: the related axis as a one-element group, except for axes.
    EXPECT_EQ(groups(parsed(record20("P", "N", "1", "0", "0406099999;x", "rpm", "2A"), 0)),
              std::vector<int32_t>{0x2A});
    // The record still carries related axis 9, but for letter 'X' it is not used as a group: the
    // property is the plain number -1 and not an array. The type is checked directly because
    // groups() would hide that difference.
    const com::Variant axis = variantOf(&Item::get_GroupNumber, parsed(record20("P", "X"), 0));
    EXPECT_EQ(axis.vt(), VT_I4);
    EXPECT_EQ(axis.get().lVal, -1);
    // Format 3.8: the group list for every letter.
    EXPECT_EQ(groups(parsed(record38("P", 'X', "1", "0", "0", "3:1:2"), 1)),
              (std::vector<int32_t>{3, 1, 2}));
}

// The change needs all three conditions: this name, format 2.0 and letter 'N'. The 3.8 record and
// the one with letter 'T' each break one of them and keep their letter.
TEST_F(QuenfoldRecords, RomDateOfType20NBecomesB) {
    com::Ptr<CConfigItemWend> old = parsed(record20("ROM_DATE", "N"), 0);
    EXPECT_EQ(letterOf(old), 'B');
    // The item was created as SymDynamic, so reading the record has changed its type along with
    // its letter.
    EXPECT_EQ(value(&Item::get_Type, old.get()), tagQzSymbolicType::SymArray);
    EXPECT_EQ(letterOf(parsed(record38("ROM_DATE", 'N'), 1)), 'N');
    EXPECT_EQ(letterOf(parsed(record20("ROM_DATE", "T"), 0)), 'T');
}

TEST_F(QuenfoldRecords, RecordsThatDoNotReachTheirLastFieldAreRefused) {
    // One character over the limit of 1024. It is used as the name here, and the same length is
    // used for the tail further down.
    const std::string longName(1025, 'N');
    struct Case {
        std::string record;
        int32_t format;
    } const cases[] = {
        {"P,rpm,1A,4,2,N,3,2,5,U,1,0,7,9", 0},                 // 14 fields
        {"P,,1A,4,2,N,3,2,5,U,1,0,7,9,0406099999;x", 0},       // empty text field
        {"P,rpm,1G,4,2,N,3,2,5,U,1,0,7,9,0406099999;x", 0},    // no hex number
        {"P,rpm,1A,4,2,N,3,2.5,5,U,1,0,7,9,0406099999;x", 0},  // no whole number
        {record20(longName, "N"), 0},                          // a field over 1024 characters
        {record20("P", "N", "1", "0", std::string(1025, '0')), 0},
        {"P,rpm,1A,4,2,N,3,2,5,U,1,0,u,u,7,0,1,V1", 1},         // 18 fields
        {"P,rpm,1A,4,2,NN,3,2,5,U,1,0,u,u,7,0,1,V1,V9;x", 1},   // letter of two characters
        {"P,rpm,1A,4,2,N,3,2,5,,1,0,u,u,7,0,1,V1,V9;x", 1},     // sign missing
        {record38("E", 'S', "1", "0", "0", "1", "V9;x"), 1},    // 'S' without a list
        {record38("E", 'S', "1", "0", "0", "1", ",A=1;x"), 1},  // 'S' without a version
        {record38("E", 'S', "1", "0", "0", "1", "V9,;x"), 1},   // 'S' with an empty list
    };
    for (const Case& c : cases) {
        // Whichever field is at fault, these records raise one common message, unlike a bad type
        // letter, which has a message of its own.
        const test::Raised raised = refused(c.record, c.format);
        // Cuts the record to 60 characters so that the overlong cases do not flood the test
        // output.
        EXPECT_EQ(raised.hr, E_INVALIDARG) << c.record.substr(0, 60);
        EXPECT_THAT(raised.chain, HasSubstr("Invalid data record : Line - "))
            << c.record.substr(0, 60);
    }
}

TEST_F(QuenfoldRecords, OtherFormatsLeaveTheItemAlone) {
    com::Ptr<CConfigItemWend> item = createConfigItem(nullptr, tagQzSymbolicType::SymDynamic);
    // An unknown format number is not an error: the text is not parsed at all, so even a malformed
    // record returns S_OK.
    EXPECT_EQ(item->ReadRecord("anything at all", 2), S_OK);
    // The character '0', not the number zero, is the letter of an item that has read no record.
    EXPECT_EQ(letterOf(item), '0');
}

}  // namespace
}  // namespace config
