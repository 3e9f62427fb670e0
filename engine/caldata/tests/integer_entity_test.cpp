// The integer entity on the module double: rounding to the raw grid, the range checks with
// clamping or refusal as the configuration says (and their diagnostics), bounds from the item
// or the scaled raw range, scalings, text forms, the byte-order rule and oversized fields.
#include <optional>
#include <utility>

#include "module_entities.h"

namespace caldata::test {
namespace {

using kernel::testsupport::SeenMessage;

using Posted = std::vector<std::pair<int32_t, std::string>>;

// Reduces the messages to identifier and text in the order they were posted, so one comparison
// covers their number, order and wording.
Posted idsAndTexts(const std::vector<SeenMessage>& seen) {
    Posted out;
    for (const SeenMessage& message : seen) out.emplace_back(message.identifier, message.text);
    return out;
}

// Fixture for integer fields. Its reader expects success, so tests of a failing read call
// get_ScaledFloat themselves.
class CaldataInteger : public ModuleEntityTest {
  protected:
    static double get(IQzAmbrel* server, const std::string& name) {
        // The start value differs from the results the tests expect, so a read that leaves it
        // untouched fails the comparison as well.
        double value = -1;
        EXPECT_EQ(entity<IQzCalValueEntity>(server, name)->get_ScaledFloat(&value), S_OK) << name;
        return value;
    }
};

// The raw number is value / multiplier, rounded to the nearest integer with ties going down. For
// "Half", 1.25 / 0.5 = 2.5 becomes raw 2, which is 1.0 again, and 1.3 / 0.5 = 2.6 becomes raw 3,
// which is 1.5. Rounding is reported but does not fail the call.
TEST_F(CaldataInteger, WrittenValuesAreRoundedToTheRawGridWithAMessage) {
    com::Ptr<IQzSymbolicData> half = integer("Half", 0x1000, 2);
    ASSERT_EQ(half->put_ScalarMultiplier(com::Variant(0.5).get()), S_OK);
    // The last argument makes the field signed, which -2.5 needs: the tie goes down to -3, stored
    // as 0xFFFD with the low byte first.
    integer("Whole", 0x1010, 2, true);
    com::Ptr<IQzAmbrel> server = serve();
    struct Case {
        const char* name;
        double value;
        std::vector<uint8_t> raw;
        Posted posted;
    } cases[] = {
        {"Half", 1.25, {2, 0},
         {{MSG_DIAG_ROUNDED,
           "The value was rounded to fit scaling parameters.  Orig.: 1.250000, New: 1.000000"}}},
        {"Half", 1.3, {3, 0},
         {{MSG_DIAG_ROUNDED,
           "The value was rounded to fit scaling parameters.  Orig.: 1.300000, New: 1.500000"}}},
        {"Half", 1.5, {3, 0}, {}},
        // Exactly .5 goes down, anything above it up.
        {"Whole", -2.5, {0xFD, 0xFF},
         {{MSG_DIAG_ROUNDED,
           "The value was rounded to fit scaling parameters.  Orig.: -2.500000, New: -3.000000"}}},
        {"Whole", 2.5, {2, 0},
         {{MSG_DIAG_ROUNDED,
           "The value was rounded to fit scaling parameters.  Orig.: 2.500000, New: 2.000000"}}},
        {"Whole", 2.51, {3, 0},
         {{MSG_DIAG_ROUNDED,
           "The value was rounded to fit scaling parameters.  Orig.: 2.510000, New: 3.000000"}}},
    };
    for (const Case& c : cases) {
        auto e = entity(server, c.name);
        const Posted posted = idsAndTexts(postedDuring(server, [&] {
            EXPECT_EQ(e.as<IQzCalValueEntity>()->put_ScaledFloat(c.value), S_OK) << c.value;
        }));
        // A row with an empty list demands silence: 1.5 lies on the grid of 0.5 and must not post
        // a rounding message.
        EXPECT_EQ(posted, c.posted) << c.value;
        EXPECT_EQ(read(e.get()), c.raw) << c.value;
    }
}

TEST_F(CaldataInteger, OutOfRangeValuesAreClampedOrRefusedAsTheConfigurationSays) {
    integer("Byte", 0x1000, 1);
    com::Ptr<IQzSymbolicData> bounded = integer("Bounded", 0x1010, 1);
    // The bound of 100 is well inside the byte's 0 to 255, so 101 breaks the item's bound although
    // the field could hold it.
    ASSERT_EQ(bounded->put_UpperBound(com::Variant(int32_t(100)).get()), S_OK);
    const std::string scaled256 =
        "The scaled value exceeded the upper bound. value: 256, hibound: 255, difference: 1";
    const std::string scaled101 =
        "The scaled value exceeded the upper bound. value: 101, hibound: 100, difference: 1";
    // "Byte" at 256 with both settings off gets past the scaled check with only a message, then
    // fails the physical one because 256 does not fit a byte; hence two messages. "Bounded" at 101
    // with both on posts three: the exceeded bound, the clipping, and the exceeded bound again as
    // the reason for the failure.
    struct Case {
        const char* clipping;
        const char* errors;
        const char* name;
        double value;
        HRESULT hr;
        std::vector<uint8_t> raw;  // empty: nothing written
        Posted posted;
    } cases[] = {
        {"true", "false", "Byte", 256, S_OK, {255},
         {{MSG_DIAG_PHYSEXCEEDHIBOUND, scaled256}, {MSG_DIAG_ROUNDED, "The value has been clipped."}}},
        {"false", "false", "Byte", 256, E_INVALIDARG, {},
         {{MSG_DIAG_PHYSEXCEEDHIBOUND, scaled256},
          {MSG_DIAG_PHYSEXCEEDHIBOUND,
           "The physical value exceeded the upper bound. value: 256.000000, hibound: 255.000000"}}},
        {"", "", "Bounded", 101, E_INVALIDARG, {}, {{MSG_DIAG_PHYSEXCEEDHIBOUND, scaled101}}},
        {"", "", "Bounded", 100, S_OK, {100}, {}},
        // Both on: the clamped value is written and the call still fails.
        {"true", "true", "Bounded", 101, E_INVALIDARG, {100},
         {{MSG_DIAG_PHYSEXCEEDHIBOUND, scaled101},
          {MSG_DIAG_ROUNDED, "The value has been clipped."},
          {MSG_DIAG_PHYSEXCEEDHIBOUND, scaled101}}},
    };
    for (const Case& c : cases) {
        // The settings are read from the configuration text, so each row gets a new server and a
        // new entity.
        com::Ptr<IQzAmbrel> server = serveWith(configurationText("Wend38", c.clipping, c.errors));
        auto e = entity(server, c.name);
        std::vector<SeenMessage> seen = postedDuring(server, [&] {
            EXPECT_EQ(e.as<IQzCalValueEntity>()->put_ScaledFloat(c.value), c.hr) << c.value;
            if (FAILED(c.hr)) {
                const std::vector<std::string> chain = chainOf();
                // The first entry of the error chain has to repeat the last message posted, which
                // for "Byte" is the physical check and not the scaled one. This relies on each
                // refused row listing at least one message, because back() on an empty list is
                // undefined.
                EXPECT_EQ(chain.empty() ? "" : chain[0], c.posted.back().second);
            }
        });
        EXPECT_EQ(idsAndTexts(seen), c.posted) << c.clipping << c.errors << c.value;
        com::Variant raw;
        ASSERT_EQ(e->get_RawData(raw.out()), S_OK);
        // Nothing written: the module's byte.
        const std::vector<uint8_t> expected = c.raw.empty() ? std::vector<uint8_t>{0xFF} : c.raw;
        EXPECT_EQ(bytesOf(raw.get()), expected) << c.value;
        // The row with 100 posts nothing, so there is no first message to look into. In the other
        // rows the first message comes from the scaled check against an upper bound, which is why
        // the same parameter names, signature and severity hold for them.
        if (!seen.empty()) {
            std::vector<std::string> names;
            for (const auto& [name, value] : seen[0].parameters) names.push_back(name);
            EXPECT_EQ(names, (std::vector<std::string>{"value", "upperBound", "parameterName"}));
            EXPECT_EQ(seen[0].signature, "HRESULT CInt::CheckScaledBounds");
            EXPECT_EQ(seen[0].severity, MSGSEV_WARNING);
        }
    }
}

// First the four ways of scaling on reading, then the range of a field that has no bounds on its
// item.
TEST_F(CaldataInteger, BoundsAndScalings) {
    com::Ptr<IQzSymbolicData> doubled = integer("Doubled", 0x1000, 2, true);
    ASSERT_EQ(doubled->put_ScalarMultiplier(com::Variant(2.0).get()), S_OK);
    noBounds(doubled.get());
    integer("Plain", 0x1010, 1);
    // A multiplier of 0 leaves the value unscaled: raw 7 reads as 7, not as 0.
    com::Ptr<IQzSymbolicData> zero = integer("Zero", 0x1020, 1);
    ASSERT_EQ(zero->put_ScalarMultiplier(com::Variant(0.0).get()), S_OK);
    // With the multiplier inverted, the value is 1 / (raw x multiplier): 1 / (4 x 0.5) = 0.5.
    com::Ptr<IQzSymbolicData> inverted = integer("Inverted", 0x1030, 1);
    ASSERT_EQ(inverted->put_ScalarMultiplier(com::Variant(0.5).get()), S_OK);
    ASSERT_EQ(inverted->put_InvertScalarMultiplier(1), S_OK);
    // With the offset inverted, its reciprocal is added: 3 + 1 / 4 = 3.25.
    com::Ptr<IQzSymbolicData> offset = integer("Offset", 0x1040, 1);
    ASSERT_EQ(offset->put_ScalarOffset(com::Variant(4.0).get()), S_OK);
    ASSERT_EQ(offset->put_InvertScalarOffset(1), S_OK);
    // The bytes are set before the server is used, because entities cache what they have read and
    // would not notice a later change by themselves.
    module_.setMemory(0x1010, {7});
    module_.setMemory(0x1020, {7});
    module_.setMemory(0x1030, {4});
    module_.setMemory(0x1040, {3});
    com::Ptr<IQzAmbrel> server = serve();

    EXPECT_EQ(get(server, "Plain"), 7);
    EXPECT_EQ(get(server, "Zero"), 7);
    EXPECT_EQ(get(server, "Inverted"), 0.5);
    EXPECT_EQ(get(server, "Offset"), 3.25);
    // Without bounds of its own the entity's bounds are its scaled raw range.
    struct Case {
        // The signed word holds -32768 to 32767, doubled -65536 to 65534. Both values are the next
        // step of 2 beyond an end, so they are on the grid and fail for their range alone.
        double value;
        const char* text;
    } cases[] = {
        {65536, "The scaled value exceeded the upper bound. value: 65536, hibound: 65534, "
                "difference: 2"},
        {-65538, "The scaled value exceeded the lower bound. value: -65538.000000, lowbound: "
                 "-65536.000000"},
    };
    auto doubledEntity = entity<IQzCalValueEntity>(server, "Doubled");
    for (const Case& c : cases) {
        EXPECT_EQ(doubledEntity->put_ScaledFloat(c.value), E_INVALIDARG);
        const std::vector<std::string> chain = chainOf();
        EXPECT_EQ(chain.empty() ? "" : chain[0], c.text);
    }
    // The upper end itself is accepted: 65534 / 2 = 32767 = 0x7FFF, low byte first FF 7F.
    EXPECT_EQ(doubledEntity->put_ScaledFloat(65534), S_OK);
    EXPECT_EQ(read(doubledEntity.get()), (std::vector<uint8_t>{0xFF, 0x7F}));
}

// Pins down when the entity asks its item for a bound. The value 5 passes at first and is refused
// once the item has a lower bound of 10, so the missing bound was not remembered. Then 15 passes
// although the item now says 20, so the 10 was.
TEST_F(CaldataInteger, AnItemBoundIsCachedOnceReadButItsAbsenceIsNot) {
    com::Ptr<IQzSymbolicData> late = integer("Late", 0x1050, 1);
    noBounds(late.get());
    com::Ptr<IQzAmbrel> server = serve();
    auto e = entity<IQzCalValueEntity>(server, "Late");
    // One entity throughout; the item's LowerBound changes between the puts.
    struct Step {
        // No value means that the item is left alone in this step. A 0 could not stand for that,
        // as it would be put as a real bound.
        std::optional<int32_t> itemBound;
        double value;
        HRESULT hr;
        const char* text;
    } steps[] = {
        // No bound on the item: the raw range's low end, asked again at every put.
        {std::nullopt, 5, S_OK, ""},
        {std::nullopt, 0, S_OK, ""},
        {10, 5, E_INVALIDARG,
         "The scaled value exceeded the lower bound. value: 5.000000, lowbound: 10.000000"},
        {10, 10, S_OK, ""},
        // Once read, the item's bound is kept.
        {20, 15, S_OK, ""},
    };
    for (const Step& step : steps) {
        if (step.itemBound) {
            ASSERT_EQ(late->put_LowerBound(com::Variant(*step.itemBound).get()), S_OK);
        }
        EXPECT_EQ(e->put_ScaledFloat(step.value), step.hr) << step.value;
        // Successful steps expect an empty chain, so the put of 10 also shows that the refusal
        // before it leaves nothing behind.
        const std::vector<std::string> chain = chainOf();
        EXPECT_EQ(chain.empty() ? "" : chain[0], step.text) << step.value;
    }
}

// Writing 0 asks for 1 / 0, which is infinite as a raw number. Without clipping it is refused even
// with errors off; with clipping it becomes the largest signed word, 0x7FFF.
TEST_F(CaldataInteger, AScalingWithoutAFiniteResultIsRefusedOrClamped) {
    // 1 / ((value - offset) x multiplier) has no finite value at the offset.
    com::Ptr<IQzSymbolicData> inverted = integer("Inverted", 0x1000, 2, true);
    ASSERT_EQ(inverted->put_ScalarMultiplier(com::Variant(0.5).get()), S_OK);
    ASSERT_EQ(inverted->put_InvertScalarMultiplier(1), S_OK);
    // The bounds of -100 and 100 enclose the written 0, so the item's range gives no reason to
    // refuse it and the infinite raw number decides.
    ASSERT_EQ(inverted->put_LowerBound(com::Variant(int32_t(-100)).get()), S_OK);
    ASSERT_EQ(inverted->put_UpperBound(com::Variant(int32_t(100)).get()), S_OK);
    struct Case {
        const char* clipping;
        HRESULT hr;
    } cases[] = {{"false", E_INVALIDARG}, {"true", S_OK}};
    for (const Case& c : cases) {
        com::Ptr<IQzAmbrel> server = serveWith(configurationText("Wend38", c.clipping, "false"));
        auto e = entity(server, "Inverted");
        EXPECT_EQ(e.as<IQzCalValueEntity>()->put_ScaledFloat(0), c.hr) << c.clipping;
        if (FAILED(c.hr)) {
            EXPECT_TRUE(chainHolds("The physical value exceeded the upper bound. value: inf"));
        } else {
            EXPECT_EQ(read(e.get()), (std::vector<uint8_t>{0xFF, 0x7F}));
        }
    }
}

// Units choose the text form of the first three fields and the display format that of the other
// two. The reads check the formatting; the writes check the way back and what is refused.
TEST_F(CaldataInteger, TextForms) {
    com::Ptr<IQzSymbolicData> dotted = integer("Dotted", 0x1000, 4);
    // The form is recognized inside a longer unit text and in mixed case. Byte order 1 makes the
    // first byte in memory the first number of the dotted text.
    ASSERT_EQ(dotted->put_Units(com::Bstr("ip Dot_Notation")), S_OK);
    ASSERT_EQ(dotted->put_ByteOrder(1), S_OK);
    com::Ptr<IQzSymbolicData> three = integer("Three", 0x1010, 3);
    ASSERT_EQ(three->put_Units(com::Bstr("DOT_NOTATION")), S_OK);
    // The hex text has two digits for each byte of the field, so raw 171 in two bytes reads
    // "00AB". On writing, lower case is taken too.
    com::Ptr<IQzSymbolicData> hex = integer("Hex", 0x1020, 2);
    ASSERT_EQ(hex->put_Units(com::Bstr("hex")), S_OK);
    // The item gives the decimals of its multiplier (0.005: 3), or a text with time units as
    // it stands.
    com::Ptr<IQzSymbolicData> decimals = integer("Decimals", 0x1030, 1);
    ASSERT_EQ(decimals->put_DisplayFormat(com::Bstr("x")), S_OK);
    // Raw 7 x 0.005 is 0.035, which needs all three decimals. In the other direction 0.03 / 0.005
    // gives raw 6.
    ASSERT_EQ(decimals->put_ScalarMultiplier(com::Variant(0.005).get()), S_OK);
    com::Ptr<IQzSymbolicData> tooMany = integer("TooMany", 0x1040, 1);
    // This format adds no decimals to the whole number, so raw 7 reads as "7".
    ASSERT_EQ(tooMany->put_DisplayFormat(com::Bstr("30 seconds")), S_OK);
    module_.setMemory(0x1000, {0xC0, 0xA8, 0x01, 0x01});
    module_.setMemory(0x1010, {1, 2, 3});
    module_.setMemory(0x1020, {171, 0});
    module_.setMemory(0x1030, {7});
    module_.setMemory(0x1040, {7});
    com::Ptr<IQzAmbrel> server = serve();

    struct Read {
        const char* name;
        const char* text;
    } reads[] = {{"Dotted", "192.168.1.1"}, {"Three", ""}, {"Hex", "00AB"},
                 {"Decimals", "0.035"},     {"TooMany", "7"}};
    for (const Read& r : reads) {
        com::Bstr text;
        ASSERT_EQ(entity<IQzCalValueEntity>(server, r.name)->get_ScaledValue(text.out()), S_OK);
        EXPECT_EQ(text.ansi(), r.text) << r.name;
    }

    struct Write {
        const char* name;
        const char* text;
        HRESULT hr;
        std::vector<uint8_t> raw;
        const char* failure;
    } writes[] = {
        {"Dotted", "10.1.2.3", S_OK, {0x0A, 0x01, 0x02, 0x03}, ""},
        // 200.0.0.1 is negative as a 32-bit number: below the unsigned field's range.
        {"Dotted", "200.0.0.1", E_INVALIDARG, {}, "The scaled value exceeded the lower bound."},
        {"Hex", "ab", S_OK, {171, 0}, ""},
        {"Hex", "12G", E_INVALIDARG, {}, "Invalid value passed to put_ScaledValue()."},
        {"Decimals", "0.03", S_OK, {6}, ""},
        {"Decimals", "6x", E_INVALIDARG, {}, "Invalid value passed to put_ScaledValue()."},
    };
    for (const Write& w : writes) {
        auto e = entity(server, w.name);
        EXPECT_EQ(e.as<IQzCalValueEntity>()->put_ScaledValue(com::Bstr(w.text)), w.hr) << w.text;
        if (FAILED(w.hr)) {
            EXPECT_TRUE(chainHolds(w.failure)) << w.text;
        } else {
            EXPECT_EQ(read(e.get()), w.raw) << w.text;
        }
    }
}

TEST_F(CaldataInteger, TheByteOrderRuleAndOversizedFields) {
    com::Ptr<IQzSymbolicData> word = integer("Word", 0x1000, 2);
    // Order 0 on the item leaves the choice to the server. The bytes 34 12 are 0x1234 = 4660 with
    // the least significant first and 0x3412 = 13330 with the most significant first; a server
    // order of 0 reads like MSB.
    ASSERT_EQ(word->put_ByteOrder(0), S_OK);
    module_.setMemory(0x1000, {0x34, 0x12});
    struct Case {
        tagQzByteOrder server;
        double value;
    } cases[] = {{tagQzByteOrder::LSB, 4660}, {tagQzByteOrder::MSB, 13330},
                 {tagQzByteOrder(0), 13330}};
    // The server returned here is a temporary that lives until the end of the full expression, so
    // it outlasts the read made through it.
    for (const Case& c : cases)
        EXPECT_EQ(get(serveWith(configurationText("Wend38"), c.server), "Word"), c.value)
            << int(c.server);

    // Five bytes are one more than the integer entity takes. Reading and writing refuse them with
    // different codes and texts, and only the text for reading names the parameter.
    integer("Five", 0x2000, 5);
    com::Ptr<IQzAmbrel> server = serve();
    auto five = entity<IQzCalValueEntity>(server, "Five");
    double value = 0;
    EXPECT_EQ(five->get_ScaledFloat(&value), E_FAIL);
    EXPECT_TRUE(chainHolds(
        "Raw data size for parameter Five is too large, size was 5, max expected is 4"));
    EXPECT_EQ(five->put_ScaledFloat(1), E_INVALIDARG);
    EXPECT_TRUE(chainHolds("The data size is not supported. size: 5"));
    // A missing output pointer is reported before the size, so the result is E_POINTER and not the
    // E_FAIL of the read above.
    EXPECT_EQ(five->get_ScaledFloat(nullptr), E_POINTER);
    SetErrorInfo(0, nullptr);
}

// The entity's interfaces share one IDispatch. The high word of an id differs by interface, 1 for
// ScaledFloat and 2 for RawData, and callers that store such numbers depend on the order staying
// as it is.
TEST_F(CaldataInteger, TheValueInterfaceComesFirstInTheMergedDispatch) {
    integer("Int", 0x1000, 1);
    module_.setMemory(0x1000, {9});
    com::Ptr<IQzAmbrel> server = serve();
    com::Ptr<IDispatch> dispatch = entity<IDispatch>(server, "Int");
    expectDispatchIds(dispatch.get(), {{u"ScaledFloat", S_OK, 0x10020},
                                       {u"RawData", S_OK, 0x20034},
                                       {u"FullName", S_OK, 0x3000A},
                                       {u"Group", S_OK, 0x50001},
                                       {u"address", DISP_E_UNKNOWNNAME, 0}});
    DISPPARAMS none{};
    com::Variant result;
    // Invoked by the number itself, with no arguments as for a plain property get, to show that
    // the id leads to the value and not just to a name.
    ASSERT_EQ(dispatch->Invoke(0x10020, IID_NULL, 0x0409, DISPATCH_PROPERTYGET, &none,
                               result.out(), nullptr, nullptr),
              S_OK);
    // Reading dblVal directly also checks the type: an integer 9 in the variant would not have the
    // bits of the double 9.
    EXPECT_EQ(result.get().dblVal, 9);
}

}  // namespace
}  // namespace caldata::test
