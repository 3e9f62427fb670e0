// Type descriptors turned into items and nodes: the kinds' properties, compound kinds and their
// child nodes, contiguous structures, structure fields from the tree, and the failures.
#include <gmock/gmock.h>

#include <thread>

#include "com/activation.h"
#include "config_file_wend45.h"
#include "config_texts.h"
#include "message_doubles.h"
#include "tree_building.h"
#include "tree_outline.h"

namespace config {
namespace {

using test::outlineOf;
using test::Raised;
using test::raisedBy;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Feeds XML type descriptors to the reader's transformDescriptor and compares the resulting nodes
// as text, one outline line per node with children indented below their parent. Most tests go
// through transform(), which catches what the reader raises into failure_, so a null node is
// explained by failure_.chain. The nodes it makes stay outside tree_ and are collected in made_,
// which the destructor unlinks. Values the outline does not show are read from the node's item
// through its getters. The last test leaves this fixture and runs readers on several threads, each
// unlinking its own nodes.
class QuenfoldTransform : public test::QuenfoldTest {
  protected:
    // The node the descriptor becomes (null when the transform failed; see failure()).
    com::Ptr<IQzTreeNode> transform(const std::string& descriptor, const char* name = "P") {
        com::Ptr<IQzTreeNode> node;
        // Each call overwrites failure_, so it describes the latest transform only and has to be
        // read before the next one.
        failure_ = raisedBy([&] {
            reader_.transformDescriptor(tree_, com::Bstr(descriptor), com::Bstr(name), node.put());
        });
        // made_ holds its own reference, so a node outlives the test's pointer and is still there
        // for the destructor to unlink. A failed transform adds nothing.
        if (node) made_.push_back(node);
        return node;
    }
    // The nodes made were never placed in a tree: unlink them so they can go.
    ~QuenfoldTransform() override {
        // The destructor body runs before the members are destroyed, so the reader and the tree
        // still exist while the nodes are unlinked.
        for (const com::Ptr<IQzTreeNode>& node : made_) dismantle(node);
    }
    // When a check streams failure_.chain after calling this, the chain belongs to the same
    // transform, because the message is put together after the outline was made.
    std::vector<std::string> outline(const std::string& descriptor, const char* name = "P") {
        return outlineOf(transform(descriptor, name));
    }

    // Must stay declared before reader_: members are constructed in declaration order, and
    // reader_'s initializer already calls through this pointer.
    com::Ptr<test::RecordingMessageObject> messages_ = com::make<test::RecordingMessageObject>();
    CConfigFileWend45 reader_{messages_->controllingUnknown()};
    com::Ptr<IQzSymbolicTree> tree_ = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
    Raised failure_;
    std::vector<com::Ptr<IQzTreeNode>> made_;
};

// Two bytes give an upper bound of 2^16 - 1 = 65535. The display format lands in two places: the
// word "hex" becomes the units, and its translation "%X" becomes the stored format.
TEST_F(QuenfoldTransform, IntegerOfTwoBytesShownInHex) {
    com::Ptr<IQzTreeNode> node = transform(
        "<data_type type=\"Integer\"><data_length>2</data_length>"
        "<display_format>hex</display_format></data_type>");
    // Has to stop the test on failure, since the lines below read the node's item.
    ASSERT_TRUE(node) << failure_.chain;
    // The bounds are the item's own, computed from an unsigned size of 2.
    EXPECT_THAT(outlineOf(node),
                ElementsAre("P type=4 file=2 id=-1 Size=2 LowerBound=0r UpperBound=65535r"));
    com::Ptr<IQzSymbolicData> item = itemOf(node);
    EXPECT_EQ(textOf(&IQzSymbolicData::get_Units, item), "hex");
    // Starts at 0 so that the expected 1 can only come from the getter.
    int32_t isSigned = 0;
    item->get_IsSigned(&isSigned);
    // The descriptor has no sign element, so the item reports itself signed although its bounds
    // were computed as unsigned. KindsAndTheirValues shows the flag at 0 when the sign is "U".
    EXPECT_EQ(isSigned, 1);
    // An inverted factor makes the item hand its stored display format back unchanged.
    item->put_InvertScalarMultiplier(1);
    EXPECT_EQ(textOf(&IQzSymbolicData::get_DisplayFormat, item), "%X");
    // Nothing is placed in the tree.
    EXPECT_TRUE(outlineOf(tree_).empty());
}

TEST_F(QuenfoldTransform, NamesAndParameterChildren) {
    // An empty name counts as no name. A bare data_type carries no name attribute to fall back on,
    // so the transform raises E_INVALIDARG and makes no node.
    EXPECT_FALSE(transform("<data_type type=\"Integer\"/>", ""));
    EXPECT_EQ(failure_.hr, E_INVALIDARG);
    EXPECT_THAT(failure_.chain, HasSubstr("Invalid input argument - No parameter name specified!"));

    // With an empty name passed in, the parameter's name attribute is used. The texts are chosen
    // for their edges: " 77" with its leading blank still reads as 77, "True" with a capital
    // yields false, and the "other" element inside prod_accessible leaves no trace in the outline.
    com::Ptr<IQzTreeNode> node = transform(
        "<parameter name=\"FROM_ATTRIBUTE\"><id> 77</id><ntn>26</ntn><offset>12</offset>"
        "<description>Speed</description><release_status>L-Phase</release_status>"
        "<accessible_by_id>True</accessible_by_id><group_ids>1 2</group_ids>"
        "<prod_accessible><security_domains>3</security_domains><other>9</other>"
        "</prod_accessible><offline_accessible><itn>5</itn></offline_accessible>"
        "<data_type type=\"Dynamic\"/></parameter>",
        "");
    ASSERT_TRUE(node) << failure_.chain;
    EXPECT_THAT(
        outlineOf(node),
        ElementsAre(
            "FROM_ATTRIBUTE type=2 file=18 id=77 ntn=26 comment=\"Speed\" AddressingOffset=12 "
            "{accessible_by_id=false itn=\"5\" release_status=\"L-Phase\" "
            "security_domains=\"3\"}"));
    // The group ids do not appear in the outline, so they are read from the item. They are kept as
    // the one text "1 2", not split into numbers.
    EXPECT_EQ(test::variantText(variantOf(&IQzSymbolicData::get_GroupNumber, itemOf(node)).get()),
              "\"1 2\"");

    // The name given wins over the attribute; a node given is filled, not replaced.
    com::Ptr<IQzTreeNode> given = transform("<data_type type=\"Integer\"/>", "GIVEN");
    ASSERT_TRUE(given);
    // A borrowed pointer passed as an in-out argument: it is not null on entry, which tells the
    // reader to fill this node. The reference stays with given.
    IQzTreeNode* same = given.get();
    reader_.transformDescriptor(tree_,
                                com::Bstr("<parameter name=\"X\"><data_type type=\"Bit\"/>"
                                          "</parameter>"),
                                nullptr, &same);
    // Had the reader made a new node, it would have overwritten this pointer.
    EXPECT_EQ(same, given.get());
    // The node was an Integer with file=2, and file=6 shows that the Bit descriptor was applied to
    // it. Its name survives both the null name argument and the attribute "X".
    EXPECT_THAT(outlineOf(given)[0], HasSubstr("GIVEN type=4 file=6"));
}

TEST_F(QuenfoldTransform, ArraysTablesAndNestedValues) {
    // The array has no description of its own: its element type's is found.
    EXPECT_THAT(outline("<data_type type=\"Array\"><num_elements>10</num_elements>"
                        "<element_type type=\"Integer\"><data_length>1</data_length>"
                        "<description>Inner</description></element_type></data_type>",
                        "A"),
                ElementsAre("A type=3 file=22 id=-1 comment=\"Inner\" LowerBound=0 UpperBound=9 "
                            "{element_count=\"10\"}",
                            "  element_type type=4 file=2 id=-1 Size=1 LowerBound=0r "
                            "UpperBound=255r"));
    // A table's upper bound is the count itself, 10, with no lower bound, while the array above
    // turns 10 elements into the bounds 0 to 9. The table also keeps its count as a number where
    // the array keeps the text "10".
    EXPECT_THAT(outline("<data_type type=\"Table\"><element_count>10</element_count>"
                        "<legacy_style>true</legacy_style></data_type>",
                        "T"),
                ElementsAre("T type=3 file=22 id=-1 UpperBound=10 "
                            "{element_count=10 legacy_style=true}"));
    // The count is the value of another parameter, N, and unknown here. The name goes into Size,
    // sizeMode says how to read it, and both bounds stay at 0.
    EXPECT_THAT(outline("<data_type type=\"Array\"><value_relative_num_elements>N"
                        "</value_relative_num_elements></data_type>",
                        "R"),
                ElementsAre("R type=3 file=22 id=-1 Size=\"N\" LowerBound=0 UpperBound=0 "
                            "{sizeMode=\"valueRelative\"}"));
}

TEST_F(QuenfoldTransform, KindsAndTheirValues) {
    // Cases 0 and 3 are used again by index below the loop, so new rows belong at the end. A
    // date-time stamp has 4 bytes without being told so, giving 2^32 - 1 = 4294967295 as its upper
    // bound. A starting address stays the text "0x10", whereas a maximum length becomes a number.
    // An unknown kind is no error: it yields type 0 and file 48.
    struct Case {
        const char* descriptor;
        const char* line;
    } const cases[] = {
        {"<data_type type=\"Bit\"><related_block_name>BLK</related_block_name>"
         "<bit_number>3</bit_number><symbol_for_value_1>On</symbol_for_value_1></data_type>",
         "P type=8 file=6 id=-1 Address=\"BLK\" AddressingOffset=\"BLK\" Data=array(4) "
         "{addressMode=\"addressRelative\" bit_number=3}"},
        {"<data_type type=\"Code\"><data_length>16</data_length></data_type>",
         "P type=7 file=9 id=-1 Size=16"},
        {"<data_type type=\"Date_Time_Stamp\"/>",
         "P type=11 file=5 id=-1 Size=4 LowerBound=0r UpperBound=4294967295r"},
        {"<data_type type=\"Fixed_Point\"><engr_min>-1.5</engr_min><engr_max>2</engr_max>"
         "<data_length>2</data_length><min_resolution>0.5</min_resolution>"
         "<inverse_scalar>TRUE</inverse_scalar><sign>U</sign></data_type>",
         "P type=4 file=3 id=-1 Size=2 LowerBound=-1.5r UpperBound=2r {min_resolution=0.5r}"},
        {"<data_type type=\"Index_Table\"><starting_address>0x10</starting_address></data_type>",
         "P type=6 file=7 id=-1 {starting_address=\"0x10\"}"},
        {"<data_type type=\"String\"><max_length>8</max_length></data_type>",
         "P type=12 file=14 id=-1 {max_length=8}"},
        {"<data_type type=\"Z_Axis\"><related_x_axis_id>4</related_x_axis_id>"
         "<related_y_axis_id>5</related_y_axis_id></data_type>",
         "P type=3 file=12 id=-1 {related_x_axis_id=4 related_y_axis_id=5}"},
        {"<data_type type=\"Integer\"><value_relative_length>LEN</value_relative_length>"
         "</data_type>",
         "P type=4 file=2 id=-1 Size=\"LEN\" {sizeMode=\"valueRelative\"}"},
        {"<data_type type=\"Nonsense\"/>", "P type=0 file=48 id=-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor);
        // Matching exactly one line also proves that none of these kinds gets a child node.
        EXPECT_THAT(outline(c.descriptor), ElementsAre(c.line)) << failure_.chain;
    }

    // Bit symbols: (0,0) "0", (0,1) "1", (1,0) the missing symbol for 0, (1,1) "On".
    com::Variant table =
        variantOf(&IQzSymbolicData::get_NonAddressableData, itemOf(transform(cases[0].descriptor)));
    std::vector<std::string> cells;
    // The four cells form a 2 by 2 table: row 0 holds the bit values, row 1 their symbols, and the
    // column is the value of the bit.
    for (int32_t row = 0; row < 2; ++row)
        for (int32_t column = 0; column < 2; ++column) {
            com::Variant cell;
            const int32_t at[2] = {row, column};
            SafeArrayGetElement(table.get().parray, at, cell.ptr());
            cells.push_back(test::variantText(cell.get()));
        }
    EXPECT_THAT(cells, ElementsAre("\"0\"", "\"1\"", "-", "\"On\""));

    // inverse_scalar is true only when it is exactly "true"; "U" marks an unsigned value.
    com::Ptr<IQzSymbolicData> fixed = itemOf(transform(cases[3].descriptor));
    // Both start at -1, which neither getter should return, so a 0 below was really written.
    int32_t inverted = -1, isSigned = -1;
    fixed->get_InvertScalarMultiplier(&inverted);
    fixed->get_IsSigned(&isSigned);
    EXPECT_EQ(inverted, 0);
    EXPECT_EQ(isSigned, 0);
}

// Enumeration values are stored as hexadecimal text: numeric_value 26 is 1 * 16 + 10 and becomes
// "1A". Each value takes three cells, its number, symbol and description, so one value makes
// array(3).
TEST_F(QuenfoldTransform, EnumerationValues) {
    com::Ptr<IQzTreeNode> node = transform(
        "<data_type type=\"Enumeration\"><data_length>1</data_length>"
        "<value numeric_value=\"26\" symbolic_value=\"ON\"><description>On</description></value>"
        "</data_type>");
    ASSERT_TRUE(node) << failure_.chain;
    EXPECT_THAT(outlineOf(node),
                ElementsAre("P type=8 file=4 id=-1 Size=1 LowerBound=0r UpperBound=255r "
                            "Data=array(3)"));
    com::Variant table = variantOf(&IQzSymbolicData::get_NonAddressableData, itemOf(node));
    std::vector<std::string> cells;
    for (int32_t column = 0; column < 3; ++column) {
        com::Variant cell;
        // The first index picks the cell of a value and the second picks the value, here the only
        // one.
        const int32_t at[2] = {column, 0};
        SafeArrayGetElement(table.get().parray, at, cell.ptr());
        cells.push_back(test::variantText(cell.get()));
    }
    EXPECT_THAT(cells, ElementsAre("\"1A\"", "\"ON\"", "\"On\""));
}

// Each field is addressed by the one before it. Field a starts at the structure itself, "S", with
// an absolute offset; b then stands at "S.a" and c at "S.b", both lengthRelative. An array field
// such as b counts as a single step, so c follows b and not b's element_type child. Field d has no
// element type and becomes type 14 and file 48, but still gets its place after c.
TEST_F(QuenfoldTransform, ContiguousStructureFieldsFollowOneAnother) {
    EXPECT_THAT(
        outline("<data_type type=\"Contiguous_Structure\">"
                "<contiguous_field name=\"a\"><element_type type=\"Integer\">"
                "<data_length>1</data_length></element_type></contiguous_field>"
                "<contiguous_field name=\"b\"><num_elements>3</num_elements>"
                "<element_type type=\"Integer\"><data_length>2</data_length></element_type>"
                "</contiguous_field>"
                "<contiguous_field name=\"c\"><element_type type=\"Integer\">"
                "<data_length>4</data_length></element_type></contiguous_field>"
                "<contiguous_field name=\"d\"/></data_type>",
                "S"),
        ElementsAre(
            "S type=2 file=16 id=-1",
            "  a type=4 file=2 id=-1 Address=\"S\" Size=1 LowerBound=0r UpperBound=255r "
            "{addressMode=\"addressRelative\" "
            "offsetMode=\"absolute\" sizeMode=\"absolute\"}",
            "  b type=3 file=22 id=-1 Address=\"S.a\" AddressingOffset=\"S.a\" LowerBound=0 "
            "UpperBound=2 {addressMode=\"addressRelative\" element_count=\"3\" "
            "offsetMode=\"lengthRelative\"}",
            "    element_type type=4 file=2 id=-1 Size=2 LowerBound=0r UpperBound=65535r",
            "  c type=4 file=2 id=-1 Address=\"S.b\" AddressingOffset=\"S.b\" Size=4 "
            "LowerBound=0r UpperBound=4294967295r "
            "{addressMode=\"addressRelative\" offsetMode=\"lengthRelative\" "
            "sizeMode=\"absolute\"}",
            "  d type=14 file=48 id=-1 Address=\"S.c\" AddressingOffset=\"S.c\" "
            "{addressMode=\"addressRelative\" offsetMode=\"lengthRelative\" "
            "sizeMode=\"absolute\"}"))
        << failure_.chain;
    // A second transform starts outside any structure: the same addresses again.
    EXPECT_THAT(outline("<data_type type=\"Contiguous_Structure\"><contiguous_field name=\"a\">"
                        "<element_type type=\"Integer\"><data_length>1</data_length>"
                        "</element_type></contiguous_field></data_type>",
                        "S")[1],
                HasSubstr("Address=\"S\""));
}

// Size holds the bare name LEN, while the address uses the qualified "S.LEN". With no length in
// numbers, TAIL gets no bounds, unlike LEN, whose single byte gives 0 to 255.
TEST_F(QuenfoldTransform, ContiguousFieldOfNamedLengthIsValueRelative) {
    // The field's length is the value of LEN, as a 4.5 file's attach says for the same field.
    EXPECT_THAT(
        outline("<data_type type=\"Contiguous_Structure\">"
                "<contiguous_field name=\"LEN\"><element_type type=\"Integer\">"
                "<data_length>1</data_length></element_type></contiguous_field>"
                "<contiguous_field name=\"TAIL\"><element_type type=\"Integer\">"
                "<value_relative_length>LEN</value_relative_length></element_type>"
                "</contiguous_field></data_type>",
                "S"),
        ElementsAre("S type=2 file=16 id=-1",
                    "  LEN type=4 file=2 id=-1 Address=\"S\" Size=1 LowerBound=0r "
                    "UpperBound=255r {addressMode=\"addressRelative\" "
                    "offsetMode=\"absolute\" sizeMode=\"absolute\"}",
                    "  TAIL type=4 file=2 id=-1 Address=\"S.LEN\" AddressingOffset=\"S.LEN\" "
                    "Size=\"LEN\" {addressMode=\"addressRelative\" "
                    "offsetMode=\"lengthRelative\" sizeMode=\"valueRelative\"}"))
        << failure_.chain;
}

TEST_F(QuenfoldTransform, StructureFieldsAreCopiedFromTheTree) {
    // ConfigFile holds parameter 5 with one child.
    auto [rootItem, root] = createItemNode(tree_, u"ConfigFile", tagQzSymbolicType::SymGrouping);
    auto [fieldItem, field] = createItemNode(tree_, u"FIVE", tagQzSymbolicType::SymInteger);
    // No ID is set here, so the copied child shows id=-1.
    auto [innerItem, inner] = createItemNode(tree_, u"INNER", tagQzSymbolicType::SymInteger);
    fieldItem->put_ID(5);
    insertChild(field, inner);
    insertChild(root, field);
    ASSERT_EQ(tree_->AddToTree(root), S_OK);

    // Id 5 is found in the tree and copied together with its child. Id 7 is not there, which is no
    // failure: a field named Unknown takes its place and keeps the id.
    com::Ptr<IQzTreeNode> node = transform(
        "<data_type type=\"Structure\"><field_parm_ids>5 7</field_parm_ids></data_type>", "ST");
    ASSERT_TRUE(node) << failure_.chain;
    EXPECT_THAT(outlineOf(node),
                ElementsAre("ST type=2 file=15 id=-1 {field_parm_ids=\"5 7\"}",
                            "  FIVE type=4 file=48 id=5", "    INNER type=4 file=48 id=-1",
                            "  Unknown type=14 file=48 id=7"));
    // The copy shares the tree's item.
    com::Ptr<IQzTreeNode> copy;
    node->get_FirstChild(copy.put());
    // Only the nodes are copied. Both point to one item, so a property changed through the copy
    // changes in the tree as well.
    EXPECT_EQ(itemOf(copy).get(), fieldItem.get());
}

TEST_F(QuenfoldTransform, Failures) {
    // An empty text matches any chain, so the row for "other" checks its HRESULT alone. The last
    // row shows that one field that cannot be converted, a structure inside a contiguous
    // structure, fails the whole transform instead of being left out.
    struct Case {
        const char* descriptor;
        HRESULT hr;
        const char* text;
    } const cases[] = {
        {"not xml", E_INVALIDARG,
         "Can not load the type decriptor string into the XML DOM document!"},
        {"<parameter name=\"X\"><id>1</id></parameter>", E_INVALIDARG,
         "Can not find the data type node!"},
        {"<other/>", E_POINTER, ""},
        {"<data_type type=\"Block\"/>", DISP_E_TYPEMISMATCH, "Type mismatch."},
        {"<data_type type=\"Contiguous_Structure\"><contiguous_field name=\"a\">"
         "<element_type type=\"Structure\"/></contiguous_field></data_type>",
         E_FAIL, "Can not convert the configuration data to symbolic data!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor);
        // Has to come first, because this call fills the failure_ that the next two lines read.
        EXPECT_FALSE(transform(c.descriptor));
        EXPECT_EQ(failure_.hr, c.hr);
        EXPECT_THAT(failure_.chain, HasSubstr(c.text));
    }
}

TEST_F(QuenfoldTransform, IdentifierListsAndDisplayFormats) {
    // Leading blanks are skipped, but between numbers each blank ends a piece, so the two blanks
    // in "12  14" enclose an empty piece that reads as 0. Digits count up to the first other
    // character, so "7x" is 7.
    struct Case {
        std::u16string text;
        std::vector<int32_t> numbers;
    } const cases[] = {
        {u"3 4", {3, 4}}, {u"  12 14", {12, 14}}, {u"12  14", {12, 0, 14}},
        {u"", {}},        {u"   ", {}},           {u"7x 8", {7, 8}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseIdList(c.text), c.numbers);

    // An empty list succeeds without writing to the output, so a caller has to give the variant a
    // value beforehand.
    com::Variant untouched(int32_t(42));
    EXPECT_EQ(idListToArray(u"", untouched.ptr()), S_OK);
    EXPECT_EQ(untouched.get().lVal, 42);
    com::Variant array;
    ASSERT_EQ(idListToArray(u"3 4", array.ptr()), S_OK);
    // The array holds variants, not plain integers, so each element has a type of its own. The
    // "/3" in the texts below is VT_I4.
    ASSERT_EQ(array.vt(), VT_ARRAY | VT_VARIANT);
    std::vector<std::string> elements;
    for (int32_t i = 0; i < 2; ++i) {
        com::Variant element;
        SafeArrayGetElement(array.get().parray, &i, element.ptr());
        elements.push_back(test::variantText(element.get()) + "/" + std::to_string(element.vt()));
    }
    EXPECT_THAT(elements, ElementsAre("3/3", "4/3"));

    EXPECT_EQ(displayFormatFromText(u"hex"), u"%X");
    EXPECT_EQ(displayFormatFromText(u"decimal"), u"%ld");
    // The match is case-sensitive, and an unknown word gives an empty format, not an error.
    EXPECT_EQ(displayFormatFromText(u"Hex"), u"");
}

// Transforms on several threads at once, each with a reader and a tree of its own: where a
// contiguous structure's fields stand belongs to each transform alone.
class QuenfoldTransformThreads : public test::QuenfoldTest {};

TEST_F(QuenfoldTransformThreads, ContiguousStructuresAtOnceKeepTheirOwnAddresses) {
    constexpr int kThreads = 3;
    constexpr int kRounds = 5;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Captures t by value: the loop goes on changing it while the threads already run.
        threads.emplace_back([t] {
            const std::string name = "S" + std::to_string(t);
            CConfigFileWend45 reader;
            com::Ptr<IQzSymbolicTree> tree = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
            for (int round = 0; round < kRounds; ++round) {
                // Declared inside the loop so that each round passes in null and gets a new node.
                // A node left from the last round would be filled again.
                com::Ptr<IQzTreeNode> node;
                reader.transformDescriptor(
                    tree,
                    com::Bstr("<data_type type=\"Contiguous_Structure\">"
                              "<contiguous_field name=\"a\"><element_type type=\"Integer\">"
                              "<data_length>1</data_length></element_type></contiguous_field>"
                              "<contiguous_field name=\"b\"><element_type type=\"Integer\">"
                              "<data_length>1</data_length></element_type></contiguous_field>"
                              "</data_type>"),
                    com::Bstr(name), node.put());
                const std::vector<std::string> lines = outlineOf(node);
                // On a worker thread a failed assertion only leaves this lambda. It ends the
                // thread's remaining rounds while the others go on.
                ASSERT_EQ(lines.size(), 3u);
                // Every thread has its own structure name, so a position shared between readers
                // would show up as another thread's name or as a wrong predecessor.
                EXPECT_THAT(lines[1], HasSubstr("Address=\"" + name + "\" "));
                EXPECT_THAT(lines[2], HasSubstr("Address=\"" + name + ".a\""));
                // No fixture collects these nodes, so each round unlinks its own.
                dismantle(node);
            }
        });
    }
    // Destroying a std::thread that was not joined would terminate the program.
    for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace config
