// The format 4.5 content handler: records built from a parse (by the platform's SAX parser, or
// event by event where the way text is split matters), duplicate identifiers, unknown nodes,
// and the records' kinds.
#include "content_sax_handler.h"

#include <gmock/gmock.h>

#include "com/activation.h"
#include "config/quenfold_messages.h"
#include "message_doubles.h"
#include "quenfold_fixtures.h"
#include "text_conversions.h"
#include "wend45_texts.h"

namespace config {
namespace {

using test::QuenfoldTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Feeds format 4.5 text to the SAX content handler and reads back the records, descriptors, extras
// and errors it kept. The constructor ties the handler to a recording message object, so
// diagnostics can be checked next to the records. Input arrives either through parse(), which runs
// the platform's parser, or through start(), text() and end(), which call the handler directly;
// with the latter a test must issue startDocument and endDocument itself and keep the tags nested.
// Records are then looked up by identifier, and tests that read more than once call clearTables()
// before each read.
class QuenfoldContentHandler : public QuenfoldTest {
  protected:
    // The members declared below are initialised before this body runs, so both objects already
    // exist here.
    QuenfoldContentHandler() {
        handler_->setMessageObject(messages_->controllingUnknown());
        handler_->setMsgGroup(kGroup);
    }

    // Parses the text through the platform's parser into the handler.
    HRESULT parse(const std::string& text) {
        auto parser = com::create<ISAXXMLReader>("Msxml2.SAXXMLReader");
        parser->putContentHandler(handler_.get());
        const com::Variant input(text);
        const HRESULT hr = parser->parse(input.get());
        // Detaches the handler after a failed parse as well. The result is taken first, so this
        // call cannot replace it.
        parser->putContentHandler(nullptr);
        return hr;
    }
    // The reference points into the handler's table, so do not hold it across clearTables().
    const CConfigInfoParameter& parameter(int32_t id) const {
        return handler_->parameters().at(id);
    }
    // Event by event: a start tag with attributes, pieces of text, an end tag.
    HRESULT start(std::u16string_view name,
                  std::vector<std::pair<std::u16string, std::u16string>> attributes = {}) {
        auto list = com::make<test::AttributesDouble>();
        list->items = std::move(attributes);
        // The name goes in as both local and qualified name with an empty namespace. Lengths are
        // passed because SAX texts are counted rather than terminated.
        return handler_->startElement(u"", 0, name.data(), int32_t(name.size()), name.data(),
                                      int32_t(name.size()), list.get());
    }
    // Each call delivers one piece, so a test decides where an element's text is split.
    HRESULT text(std::u16string_view piece) {
        return handler_->characters(piece.data(), int32_t(piece.size()));
    }
    HRESULT end(std::u16string_view name) {
        return handler_->endElement(u"", 0, name.data(), int32_t(name.size()), name.data(),
                                    int32_t(name.size()));
    }
    std::vector<int32_t> postedIdentifiers() const { return messages_->postedIdentifiers(); }

    static constexpr int32_t kGroup = 9;
    com::Ptr<test::RecordingMessageObject> messages_ = com::make<test::RecordingMessageObject>();
    com::Ptr<CConfigFileContentSaxHandler> handler_ = com::make<CConfigFileContentSaxHandler>();
};

TEST_F(QuenfoldContentHandler, BuildsTheRecordsOfAFile) {
    ASSERT_EQ(parse(R"(<root version="V7" description="Engine" crc="12AB" creation_date="D"
                              release_status="R">
  <tool_interface_spec name="TIS1" id="7"><description>Tool</description>
    <uses_parm_ids>5 6</uses_parm_ids><vendor_code>42</vendor_code></tool_interface_spec>
  <group name="G" id="7"><description>Grouped</description></group>
  <operation name="OP" id="3"><primary_tis_id>7</primary_tis_id>
    <audit_trail_code>4</audit_trail_code></operation>
  <compatibility_header><module_name>ECM</module_name>
    <module_part_number>4711</module_part_number></compatibility_header>
  <parameter name="SPEED"><id>5</id><itn>1A</itn><ntn>0x20</ntn><subfile>3</subfile>
    <primary_tis_id>7</primary_tis_id><accessible_by_id>True</accessible_by_id>
    <data_type type="Integer"><data_length>4</data_length><element_count>8</element_count>
      <sign>u</sign><engr_max>1.5</engr_max></data_type></parameter>
</root>)"),
              S_OK);
    EXPECT_TRUE(handler_->documentEnded());
    const CConfigInfoFile& file = handler_->file();
    EXPECT_EQ(file.rootName.utf8(), "root");
    EXPECT_EQ(file.version.utf8(), "V7");
    EXPECT_EQ(file.description.utf8(), "Engine");
    EXPECT_EQ(file.crc.utf8(), "12AB");

    // A group and a TIS may share an identifier: their tables are apart.
    ASSERT_NE(handler_->tisRecords().find(7), nullptr);
    ASSERT_NE(handler_->groups().find(7), nullptr);
    const CConfigInfoTIS& tis = handler_->tisRecords().at(7);
    EXPECT_EQ(tis.name.utf8(), "TIS1");
    EXPECT_EQ(tis.description.utf8(), "Tool");
    EXPECT_EQ(tis.usesParmIds.utf8(), "5 6");
    // The handler has no field for vendor_code, so it lands in the extras under its element name.
    // The value takes the type its text spells: 42 fits 16 bits and becomes VT_I2.
    const com::Variant key("vendor_code");
    ASSERT_TRUE(tis.extras);
    const VARIANT* extra = tis.extras->find(key.get());
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->vt, VT_I2);
    EXPECT_EQ(extra->iVal, 42);
    EXPECT_EQ(handler_->groups().at(7).description.utf8(), "Grouped");
    EXPECT_EQ(handler_->operations().at(3).primaryTisId, 7);
    EXPECT_EQ(handler_->operations().at(3).auditTrailCode, 4);
    ASSERT_NE(handler_->compatibilityHeader(), nullptr);
    EXPECT_EQ(handler_->compatibilityHeader()->moduleName.utf8(), "ECM");
    EXPECT_EQ(handler_->compatibilityHeader()->modulePartNumber, 4711);

    const CConfigInfoParameter& speed = parameter(5);
    EXPECT_EQ(speed.name.utf8(), "SPEED");
    // Both numbers are read as hexadecimal, with or without the 0x prefix: 1A gives 26 and 0x20
    // gives 32.
    EXPECT_EQ(speed.itn, 0x1Au);
    EXPECT_EQ(speed.ntn, 0x20u);
    EXPECT_EQ(speed.subfile, 3);
    EXPECT_EQ(speed.primaryTisId, 7);
    // The file spells True with a capital T, which does not set the flag.
    EXPECT_FALSE(speed.accessibleById);
    // The code of Integer, taken from the type attribute of data_type.
    EXPECT_EQ(speed.kind, 12);
    ASSERT_NE(speed.dataType, nullptr);
    // The last size element wins; a lower-case u is no unsigned mark.
    EXPECT_EQ(speed.dataType->size.kind, RecordSize::Kind::Number);
    EXPECT_EQ(speed.dataType->size.number, 8);
    EXPECT_TRUE(speed.dataType->isSigned);
    // With no engr_max read, the fallback 0 would miss 1.5 and fail the check.
    EXPECT_DOUBLE_EQ(speed.dataType->engrMax.value_or(0), 1.5);
    // An extra such as vendor_code is kept without a warning, unlike the unknown node tested
    // further down.
    EXPECT_TRUE(messages_->posted.empty());
}

TEST_F(QuenfoldContentHandler, NestedDescriptorsAndEnumerationValues) {
    ASSERT_EQ(parse(R"(<root>
  <parameter name="MAP"><id>1</id><data_type type="Table">
    <x_element_type type="X_Axis"><engr_units>rpm</engr_units></x_element_type>
    <y_element_type type="Y_Axis"><engr_units>kPa</engr_units></y_element_type>
    <display_format>hex</display_format>
    <element_type type="Enumeration"><sign>U</sign>
      <value numeric_value="26" symbolic_value="ON"><description>Switched on</description></value>
    </element_type>
    <contiguous_field name="F1" type="Integer"/>
  </data_type></parameter>
  <parameter name="FLAG"><id>2</id><data_type type="Bit">
    <value numeric_value="1" symbolic_value="SET"/></data_type></parameter>
</root>)"),
              S_OK);
    const CConfigInfoParameter& map = parameter(1);
    // The four are the x, y and plain element types and the contiguous field, in file order from
    // 0. The data_type element is not among them; it is reached through dataType.
    ASSERT_EQ(map.descriptors.size(), 4u);
    const CConfigInfoExtData& x = *map.descriptors.at(0);
    // A path joins the enclosing names with commas, starting at data_type. The element types are
    // siblings, so none of them appears in another's path.
    EXPECT_EQ(x.path.utf8(), "data_type,x_element_type");
    EXPECT_EQ(x.kind, 16);
    EXPECT_EQ(x.engrUnits.utf8(), "rpm");
    EXPECT_EQ(map.descriptors.at(1)->engrUnits.utf8(), "kPa");
    // The end of y_element_type makes x_element_type current again.
    EXPECT_EQ(x.displayFormat.utf8(), "hex");
    EXPECT_TRUE(map.dataType->displayFormat.empty());

    const CConfigInfoExtData& enumeration = *map.descriptors.at(2);
    EXPECT_EQ(enumeration.path.utf8(), "data_type,element_type");
    // Here the sign is an upper-case U, which does mark the type as unsigned.
    EXPECT_FALSE(enumeration.isSigned);
    ASSERT_EQ(enumeration.valueCount, 1);
    const CConfigInfoExtDataEnumerationValue& on = *enumeration.firstValue;
    // The attribute is read as decimal: 26 is 0x1A. Read as hexadecimal, like itn, it would have
    // been 38.
    EXPECT_EQ(on.numericValue, 0x1Au);
    // The symbolic value may be absent, so it is checked before it is dereferenced.
    ASSERT_TRUE(on.symbolicValue);
    EXPECT_EQ(on.symbolicValue->utf8(), "ON");
    EXPECT_EQ(on.description.utf8(), "Switched on");

    const CConfigInfoExtData& field = *map.descriptors.at(3);
    // A contiguous field enters the path under its own name, F1, not under its element name.
    EXPECT_EQ(field.path.utf8(), "data_type,F1");
    EXPECT_EQ(field.name.utf8(), "F1");
    EXPECT_EQ(field.kind, 12);
    // The index is the descriptor's place in the parameter's list, the same 3 it was fetched with.
    EXPECT_EQ(field.index, 3);

    // A value outside an enumeration adds nothing.
    EXPECT_EQ(parameter(2).dataType->firstValue, nullptr);
}

TEST_F(QuenfoldContentHandler, DuplicateIdentifiersStopTheParse) {
    // The first row's name holds a percent sign and an s, which must reach the message unchanged.
    // The text for a tool_interface_spec has no dash after the word file, while the others do.
    struct Case {
        const char* body;
        const char16_t* text;
    } cases[] = {
        {R"(<parameter name="A"><id>5</id></parameter><parameter name="B%s"><id>5</id></parameter>)",
         u"Invalid configuration file - B%s has a duplicate ID."},
        // An id attribute is no identifier of a parameter: both keep -1.
        {R"(<parameter name="A" id="1"/><parameter name="B" id="2"/>)",
         u"Invalid configuration file - B has a duplicate ID."},
        {R"(<tool_interface_spec name="T" id="3"/><tool_interface_spec name="U" id="3"/>)",
         u"Invalid configuration file U has a duplicate ID."},
        {R"(<operation name="O" id="3"/><operation name="P" id="3"/>)",
         u"Invalid configuration file - P has a duplicate ID."},
        // Records out of order: the repeated identifier is neither the first nor the last.
        {R"(<group name="G" id="2"/><group name="H" id="9"/><group name="I" id="5"/>)"
         R"(<group name="J" id="1"/><group name="K" id="5"/>)",
         u"Invalid configuration file - K has a duplicate ID."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The cases share one handler and one recorder. Clearing both means that the duplicate,
        // and the single message expected below, come from this case's own body.
        handler_->clearTables();
        messages_->posted.clear();
        // The handler's refusal travels through the parser and becomes the result of the parse.
        EXPECT_EQ(parse(std::string("<root>") + c.body + "</root>"), E_INVALIDARG);
        EXPECT_EQ(handler_->lastErrorText(), c.text);
        EXPECT_THAT(postedIdentifiers(), ElementsAre(MSG_DIAG_FILE_HAS_DUPLICATEID));
        EXPECT_EQ(messages_->lastDiagnostic->severity, MSGSEV_ERROR);
        EXPECT_EQ(messages_->lastDiagnostic->group, kGroup);
        EXPECT_EQ(messages_->lastDiagnostic->functionSignature, "Read the Configuration File.");
        // The parse stops at the repeated identifier, so the end of the document is never
        // announced.
        EXPECT_FALSE(handler_->documentEnded());
    }
    // The thread's error information read after the loop belongs to the last case, hence the name
    // K.
    EXPECT_THAT(test::takeThreadError().description,
                HasSubstr("<description>Invalid configuration file - K has a duplicate ID."));
}

// Whole numbers (lengths, counts) come out as the locale's conversion gives them, however
// many digits they have.
TEST(QuenfoldTextConversions, WholeNumbersMatchTheGeneralConversion) {
    // The rows cover one digit, leading zeros, nine and ten digits, the largest VT_I4, and a blank
    // at either end.
    for (const std::u16string_view text :
         {u"0", u"7", u"0012", u"999999999", u"1234567890", u"2147483647", u" 12", u"12 "}) {
        // Copying unit by unit into a narrow string is enough here because the texts are plain
        // ASCII.
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        const com::Variant source(text);
        com::Variant expected;
        // The reference value comes from the platform's own conversion. It uses the US English
        // locale and ignores the user's regional settings, so it does not depend on how the
        // machine is set up.
        ASSERT_EQ(
            VariantChangeTypeEx(expected.ptr(), &source.get(), 1033, VARIANT_NOUSEROVERRIDE, VT_I4),
            S_OK);
        const com::Variant got = convertedText(text, VT_I4);
        EXPECT_EQ(got.get().vt, VT_I4);
        EXPECT_EQ(got.get().lVal, expected.get().lVal);
    }
}

TEST_F(QuenfoldContentHandler, UnknownNodesAreReportedOnceAndSkipped) {
    // The unknown element wraps a complete parameter with identifier 8, which would become a
    // record if it stood directly under the root. The parse still succeeds, since an unknown node
    // is only a warning.
    ASSERT_EQ(parse(R"(<root extra="x"><legacy name="L" id="4"><parameter name="IN"><id>8</id>
      </parameter></legacy><parameter name="P" id="" unit=""><id>3</id></parameter></root>)"),
              S_OK);
    // Exactly one message: the unexpected attribute on the root and the elements nested inside
    // legacy add none.
    EXPECT_THAT(postedIdentifiers(), ElementsAre(MSG_DIAG_FILE_HAS_UNKNOWN_NODE));
    EXPECT_EQ(messages_->lastDiagnostic->programmerText, "Does not process XML Node: legacy");
    EXPECT_EQ(messages_->lastDiagnostic->severity, MSGSEV_WARNING);
    EXPECT_EQ(messages_->lastDiagnostic->functionSignature,
              "CConfigFileContentSaxHandler::startElement(...)");
    // The unknown element's content is ignored; empty attributes are skipped.
    ASSERT_EQ(handler_->parameters().size(), 1u);
    // The identifier comes from the id child element, and the empty id attribute before it does no
    // harm.
    EXPECT_EQ(parameter(3).name.utf8(), "P");
}

TEST_F(QuenfoldContentHandler, TextSplitIntoPiecesArrivesWhole) {
    // The handler is called directly because a parser chooses for itself where to split text.
    ASSERT_EQ(handler_->startDocument(), S_OK);
    ASSERT_EQ(start(u"root"), S_OK);
    ASSERT_EQ(start(u"parameter", {{u"name", u"P"}}), S_OK);
    // Each element gets its text in two calls, so a value may only be formed once the element
    // ends: 1 and 2 must give 12, and 3 and 2 must give 32.
    for (const auto& [element, pieces] :
         std::vector<std::pair<std::u16string, std::vector<std::u16string>>>{
             {u"id", {u"1", u"2"}},
             {u"description", {u"Engine ", u"speed"}},
             {u"audit_trail_code", {u"3", u"2"}},
             {u"vendor", {u"1", u"0"}}}) {
        ASSERT_EQ(start(element), S_OK);
        for (const auto& piece : pieces) ASSERT_EQ(text(piece), S_OK);
        ASSERT_EQ(end(element), S_OK);
    }
    ASSERT_EQ(end(u"parameter"), S_OK);
    ASSERT_EQ(end(u"root"), S_OK);
    ASSERT_EQ(handler_->endDocument(), S_OK);

    // Finding the record under 12 already shows that the identifier's pieces were joined before it
    // was stored.
    const CConfigInfoParameter& p = parameter(12);
    EXPECT_EQ(p.description.utf8(), "Engine speed");
    EXPECT_EQ(p.auditTrailCode, int16_t{32});
    const com::Variant key("vendor");
    ASSERT_TRUE(p.extras);
    ASSERT_NE(p.extras->find(key.get()), nullptr);
    // Converting piece by piece would have left 1 or 0 here instead of 10.
    EXPECT_EQ(p.extras->find(key.get())->iVal, 10);
}

// Two wrappers with children, pretty-printed: the blanks after each wrapper's child land under
// the empty name twice. The first value stays and the file reads on.
TEST_F(QuenfoldContentHandler, ARepeatedExtraKeyKeepsItsFirstValue) {
    ASSERT_EQ(parse("<root><parameter name=\"P\"><id>1</id>\n"
                    "  <limits>\n    <low>4</low>\n  </limits>\n"
                    "  <alarms>\n    <high>9</high>\n  </alarms>\n"
                    "  <low>5</low>\n</parameter>"
                    "<parameter name=\"Q\"><id>2</id></parameter></root>"),
              S_OK);
    // The second parameter shows that reading went on after the repeated keys.
    ASSERT_EQ(handler_->parameters().size(), 2u);
    const CConfigInfoParameter& p = parameter(1);
    ASSERT_TRUE(p.extras);
    // Reduces an extra to its type and number. A string reports 0, since iVal means nothing for
    // it, and a missing key reports VT_EMPTY with -1, so absence cannot pass for a string.
    const auto extra = [&](const char* name) {
        const VARIANT* found = p.extras->find(com::Variant(name).get());
        return found ? std::pair(found->vt, found->vt == VT_BSTR ? 0 : int(found->iVal))
                     : std::pair(VARTYPE(VT_EMPTY), -1);
    };
    // The key low occurs twice, as 4 inside limits and later as 5 directly under the parameter.
    // The 5 must not replace the 4.
    EXPECT_EQ(extra("low"), std::pair(VARTYPE(VT_I2), 4));
    EXPECT_EQ(extra("high"), std::pair(VARTYPE(VT_I2), 9));
    EXPECT_EQ(extra("").first, VARTYPE(VT_BSTR));
    // A wrapper gets an entry of its own, a string, beside the entries of its children.
    EXPECT_EQ(extra("limits").first, VARTYPE(VT_BSTR));
}

TEST_F(QuenfoldContentHandler, AValueThatDoesNotConvertStopsTheParseWithItsError) {
    EXPECT_EQ(parse("<root><parameter name=\"P\"><id>1</id>"
                    "<mandatory_save_and_restore>maybe</mandatory_save_and_restore>"
                    "</parameter></root>"),
              DISP_E_TYPEMISMATCH);
    // The parse gives back only an HRESULT, so the handler keeps the whole error, including the
    // description chain checked below.
    ASSERT_TRUE(handler_->conversionFailure());
    EXPECT_EQ(handler_->conversionFailure()->hr(), DISP_E_TYPEMISMATCH);
    EXPECT_THAT(handler_->conversionFailure()->description().ansi(),
                HasSubstr("<description>Type mismatch.</description>"));
}

TEST(QuenfoldInfoRecords, Kinds) {
    // Kinds up to 18 follow the data-type codes, so 12 is Integer and 13 is String; 19 to 23 lie
    // beyond them. The mapping is not one to one: 1 and 19 both give SymArray. A number with no
    // kind of its own, like 99, gives SymDataSource, as 0 does.
    const std::pair<int32_t, tagQzSymbolicType> kinds[] = {
        {0, tagQzSymbolicType::SymDataSource},  {1, tagQzSymbolicType::SymArray},
        {2, tagQzSymbolicType::SymEnumeration}, {3, tagQzSymbolicType::SymDataBlock},
        {4, tagQzSymbolicType::SymCodeBlock},   {5, tagQzSymbolicType::SymStructure},
        {6, tagQzSymbolicType::SymDateTime},    {10, tagQzSymbolicType::SymFloatingPoint},
        {12, tagQzSymbolicType::SymInteger},    {13, tagQzSymbolicType::SymString},
        {19, tagQzSymbolicType::SymArray},      {20, tagQzSymbolicType::SymGrouping},
        {21, tagQzSymbolicType::SymDataSource}, {22, tagQzSymbolicType::SymOperation},
        {23, tagQzSymbolicType::SymGrouping},   {99, tagQzSymbolicType::SymDataSource}};
    for (const auto& [kind, type] : kinds) EXPECT_EQ(symbolicTypeOfKind(kind), type) << kind;
}

// The records keep the file's texts, whatever their characters and length, and a second read
// into the same handler gives the same records from the storage the first one left.
TEST_F(QuenfoldContentHandler, RecordsKeepTheirTextsAcrossReads) {
    // 204800 characters in a single description.
    const std::string longText(200 * 1024, 'x');
    // Windows-1252 here, as the text goes to the parser as a BSTR.
    const std::string text =
        "<root description=\"Caf\xE9\">"
        "<parameter name=\"\x80\"><id>9</id><description>" +
        longText +
        "</description></parameter>"
        "<parameter name=\"Stra\xDF\x65\"><id>4</id>"
        "<description>a&amp;b</description></parameter></root>";
    for (int read = 0; read < 2; ++read) {
        SCOPED_TRACE(read);
        // Without this the second read would meet identifiers 9 and 4 again and stop with
        // E_INVALIDARG as duplicates.
        handler_->clearTables();
        ASSERT_EQ(parse(text), S_OK);
        EXPECT_EQ(handler_->file().description.wide(), u"Caf\u00E9");
        std::vector<int32_t> order;
        for (const auto& [id, record] : handler_->parameters()) order.push_back(id);
        // The file lists 9 before 4, so the table is walked in ascending order of identifier, not
        // in file order.
        EXPECT_THAT(order, ElementsAre(4, 9));
        // Byte 0x80 is the euro sign in Windows-1252. Taken as Latin-1 it would have become
        // U+0080.
        EXPECT_EQ(parameter(9).name.wide(), u"\u20AC");
        EXPECT_EQ(parameter(9).description.utf8(), longText);
        // The literal writes the final e as a hex escape, because a plain e would be read as one
        // more digit of the escape before it.
        EXPECT_EQ(parameter(4).name.wide(), u"Stra\u00DFe");
        // The escaped ampersand arrives as one plain character inside an unbroken text.
        EXPECT_EQ(parameter(4).description.utf8(), "a&b");
    }
}

}  // namespace
}  // namespace config
