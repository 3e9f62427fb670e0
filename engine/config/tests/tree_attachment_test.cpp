// A read format 4.5 file attached to a symbolic tree: the whole outline of a representative
// file, the named shape, identifier lists, axes and the failures.
#include <gmock/gmock.h>

#include "com/activation.h"
#include "config/quenfold_messages.h"
#include "config_file_wend45.h"
#include "config_texts.h"
#include "message_doubles.h"
#include "testsupport/files.h"
#include "tree_building.h"
#include "tree_outline.h"
#include "wend45_texts.h"
#include "testsupport/build_paths.h"

namespace config {
namespace {

using test::file45;
using test::outlineOf;
using test::Raised;
using test::raisedBy;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Attaches parsed format 4.5 texts to a symbolic tree and compares the resulting nodes, or the
// raised error, with expected text. A test gives a body to readBody(), which wraps and stamps it
// and has reader_ parse it; attach() then builds the nodes in tree_ and returns a failure as a
// value. The read has to come first, since the attach works from what reader_ holds. The tree and
// the recorded messages last for the whole test, so tests put a new tree in tree_ where earlier
// nodes would disturb a check.
class QuenfoldAttach : public test::QuenfoldTest {
  protected:
    // Handed to readConfigFile() and expected back as the group of the diagnostic that a missing
    // axis posts.
    static constexpr int32_t kGroup = 6;

    // Reads the file's text (its checksum stamped) into the reader.
    void read(const std::string& text) {
        com::Ptr<IStream> stream = test::memoryStream(text);
        ASSERT_EQ(reader_.readConfigFile(stream, kGroup, nullptr), S_OK);
    }
    void readBody(const std::string& body) { read(file45(body)); }
    // Runs the attach inside raisedBy(), so a raised error comes back as hr and message chain.
    // With shape set, the last part of name picks what is attached instead of the whole file.
    Raised attach(const char16_t* name = u"ConfigFile", bool shape = false) {
        return raisedBy([&] { reader_.attachToTree(tree_, name, nullptr, shape); });
    }
    std::vector<std::string> childNames(const char* path) {
        return test::childNames(test::nodeAt(tree_, path));
    }

    // Declared before reader_, whose initialiser uses it: members are initialised in declaration
    // order, so swapping the two would read an unset pointer.
    com::Ptr<test::RecordingMessageObject> messages_ = com::make<test::RecordingMessageObject>();
    CConfigFileWend45 reader_{messages_->controllingUnknown()};
    com::Ptr<IQzSymbolicTree> tree_ = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
};

TEST_F(QuenfoldAttach, TheWholeFileMatchesItsOutline) {
    // The data file must keep its crc="0000": stamped() writes the checksum over those zeros and
    // leaves a text without them unchanged.
    read(test::stamped(testsupport::readFile(testsupport::testDataDir() + "/attach45.xml")));
    com::Ptr<IQzSymbolicData> extra;
    CreateSymbolicData(com::Bstr("EXTRA"), tagQzSymbolicType::SymInteger, extra.put());
    reader_.extraItems().emplace_back(extra);

    const Raised failure = attach();
    ASSERT_EQ(failure.hr, S_OK) << failure.chain;
    std::string outline;
    // Every line gets a newline, the last one too, so the expected file has to end with one.
    for (const std::string& line : outlineOf(tree_)) outline += line + "\n";
    EXPECT_EQ(outline, testsupport::readFile(testsupport::testDataDir() + "/attach45_outline.txt"));
    EXPECT_TRUE(messages_->posted.empty());

    // Attaching again builds new items and nodes from the same records.
    ASSERT_EQ(attach(u"ConfigFile").hr, S_OK);
    EXPECT_NE(test::itemAt(tree_, "ConfigFile.SPEED").get(), nullptr);
}

TEST_F(QuenfoldAttach, NamedShapeTakesTheFirstKindThatMatches) {
    // BOTH names a tool_interface_spec with id 1 and a parameter with id 2, so the id in the
    // outline tells which one was taken, whatever their order in the text.
    readBody(
        "<tool_interface_spec name=\"BOTH\" id=\"1\"/>"
        "<parameter name=\"BOTH\"><id>2</id><data_type type=\"Dynamic\"/></parameter>"
        "<operation name=\"OP\" id=\"3\"/><group name=\"GRP\" id=\"4\"/>"
        "<compatibility_header><module_name>ECM</module_name></compatibility_header>");
    // A name of both a parameter and a TIS attaches the parameter.
    struct Case {
        // Only the part after the last dot is looked up: X.Y.OP finds OP although nothing here is
        // called X or Y, and GRP needs no dot.
        const char16_t* name;
        // Expected lines below the root, without their indent. Operation and group ids are the
        // file's id on top of a base: 536870915 is 536870912 + 3 for OP, 805306372 is 805306368 +
        // 4 for GRP.
        std::vector<std::string> children;
    } const cases[] = {
        {u"ConfigFile.BOTH", {"BOTH type=2 file=18 id=2 {accessible_by_id=true}"}},
        {u"X.Y.OP", {"OP type=13 file=20 id=536870915 {audit_trail_code=0 primary_tis_id=-1}"}},
        {u"GRP", {"GRP type=1 file=19 id=805306372 groups=4"}},
        {u"ConfigFile.ConfigHeaders",
         {"file_descriptor type=9 file=48 id=-1 Data=\"\"",
          "byte_order type=9 file=48 id=-1 Data=\"\"",
          "end_boot_loader_version type=9 file=48 id=-1 Data=\"\"",
          "start_boot_loader_version type=9 file=48 id=-1 Data=\"\"",
          "creation_date type=9 file=48 id=-1 Data=\"\"",
          "interface_level type=9 file=48 id=-1 Data=\"\"",
          "module_part_number type=9 file=48 id=-1 Data=-1",
          "product_id type=9 file=48 id=-1 Data=\"\"",
          "first_prod_cfg_file_version type=9 file=48 id=-1 Data=\"\"",
          "module_name type=9 file=48 id=-1 Data=\"ECM\"",
          "calibration_version type=9 file=48 id=-1 Data=\"\""}},
    };
    for (const Case& c : cases) {
        tree_ = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
        ASSERT_EQ(attach(c.name, true).hr, S_OK);
        // One root of the whole name (no "ConfigHeaders" beside it), holding the match.
        std::vector<std::string> expected{com::Bstr(c.name).ansi() + " type=1 file=19 id=-1"};
        for (const std::string& child : c.children) expected.push_back("  " + child);
        EXPECT_EQ(outlineOf(tree_), expected);
    }

    // A name that fits nothing in the file gives E_FAIL, while a name with nothing after its last
    // dot gives E_INVALIDARG.
    const Raised unknown = attach(u"ConfigFile.NOTHING", true);
    EXPECT_EQ(unknown.hr, E_FAIL);
    EXPECT_THAT(unknown.chain, HasSubstr("Can not find the configuration item!"));
    const Raised empty = attach(u"ConfigFile.", true);
    EXPECT_EQ(empty.hr, E_INVALIDARG);
    EXPECT_THAT(empty.chain, HasSubstr("Invalid smybolic node name!"));
}

TEST_F(QuenfoldAttach, IdentifierListsOfTisAndOperations) {
    const std::string parameters =
        "<parameter name=\"P12\"><id>12</id></parameter>"
        "<parameter name=\"P14\"><id>14</id></parameter>";
    struct Case {
        // Blanks before the first ID are skipped, but two blanks between IDs make an empty ID,
        // hence the double blank in the expected message. The ID 7%s must come back as written,
        // which would not hold if it were used as a format string.
        std::string list;
        HRESULT hr;
        std::string failure;
    } const cases[] = {
        {"  12 14", S_OK, ""},
        {"12  14", E_FAIL, "Parameter with ID  is not supported in the configuration file."},
        {"12 7%s", E_FAIL, "Parameter with ID 7%s is not supported in the configuration file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        // The operation list holds a single blank, which counts as no IDs: T is expected to have a
        // Parameters child and no Operations.
        readBody(parameters + "<tool_interface_spec name=\"T\" id=\"1\"><uses_parm_ids>" + c.list +
                 "</uses_parm_ids><uses_operation_ids> </uses_operation_ids>"
                 "</tool_interface_spec>");
        // The first case leaves a ConfigFile root behind; in the same tree the failing cases would
        // find it where they expect none.
        tree_ = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
        const Raised raised = attach();
        EXPECT_EQ(raised.hr, c.hr);
        EXPECT_THAT(raised.chain, HasSubstr(c.failure));
        if (c.hr == S_OK) {
            EXPECT_THAT(childNames("ConfigFile.T"), ElementsAre("Parameters"));
            // The later ID comes first: the list 12 14 gives P14, then P12.
            EXPECT_THAT(childNames("ConfigFile.T.Parameters"), ElementsAre("P14", "P12"));
        } else {
            // The root is not added.
            EXPECT_EQ(test::nodeAt(tree_, "ConfigFile").get(), nullptr);
        }
    }

    readBody(parameters +
             "<tool_interface_spec name=\"T\" id=\"1\"><uses_operation_ids>5</uses_operation_ids>"
             "</tool_interface_spec>");
    EXPECT_THAT(attach().chain,
                HasSubstr("Operation with ID 5 is not found in the configuration file."));

    // The ID 5 now resolves, though the operation stands after the T that uses it. Its output 99
    // matches no parameter, which does not fail here, unlike an unknown ID in uses_parm_ids.
    readBody(parameters +
             "<tool_interface_spec name=\"T\" id=\"1\"><uses_operation_ids>5</uses_operation_ids>"
             "</tool_interface_spec><operation name=\"OP\" id=\"5\"><output_arg_ids>99"
             "</output_arg_ids><input_arg_ids>14</input_arg_ids></operation>");
    tree_ = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
    ASSERT_EQ(attach().hr, S_OK);
    // Inputs come first although the text gives the outputs first, and Outputs exists even with
    // nothing in it.
    EXPECT_THAT(childNames("ConfigFile.T.Operations.OP"), ElementsAre("Inputs", "Outputs"));
    EXPECT_THAT(childNames("ConfigFile.T.Operations.OP.Outputs"), IsEmpty());
    EXPECT_THAT(childNames("ConfigFile.T.Operations.OP.Inputs"), ElementsAre("P14"));
}

TEST_F(QuenfoldAttach, WithoutGroupsOrHeaderNeitherNodeExists) {
    readBody(
        "<tool_interface_spec name=\"T\" id=\"1\"/><parameter name=\"P\"><id>1</id>"
        "</parameter>");
    ASSERT_EQ(attach().hr, S_OK);
    EXPECT_THAT(childNames("ConfigFile"), ElementsAre("P", "T"));
    com::Ptr<IQzTreeNode> root;
    tree_->GetDataByName(nullptr, root.put());
    EXPECT_THAT(test::childNames(root), ElementsAre("ConfigFile"));
}

TEST_F(QuenfoldAttach, AxesAreLinkedUnderConfigFileOnly) {
    // Builds a parameter named A plus its id; values is raw XML put after the element count. The
    // count of 2 shows up as UpperBound=2 in the outline.
    const auto axis = [](int id, const char* type, const std::string& values) {
        return "<parameter name=\"A" + std::to_string(id) + "\"><id>" + std::to_string(id) +
               "</id><data_type type=\"" + type + "\"><element_count>2</element_count>" + values +
               "</data_type></parameter>";
    };
    // A Y axis whose X axis is 0 is not linked and does not fail.
    readBody(axis(1, "X_Axis", "") + axis(2, "Y_Axis", "<related_x_axis_id>1</related_x_axis_id>") +
             axis(3, "Y_Axis", "<related_x_axis_id>0</related_x_axis_id>") +
             axis(4, "Z_Axis",
                  "<related_x_axis_id>1</related_x_axis_id><related_y_axis_id>2"
                  "</related_y_axis_id>"));
    ASSERT_EQ(attach().hr, S_OK);
    // Linked axes are listed X first, then Y, so A4 shows [A1 A2]. A3 keeps its entry
    // related_x_axis_id=0 but has no WendRelatedAxis.
    EXPECT_THAT(outlineOf(test::nodeAt(tree_, "ConfigFile")),
                ElementsAre("ConfigFile type=1 file=19 id=-1",
                            "  A4 type=3 file=12 id=4 LowerBound=0 UpperBound=2 "
                            "{accessible_by_id=true element_count=2 legacy_style=- "
                            "related_x_axis_id=1 related_y_axis_id=2 WendRelatedAxis=[A1 A2]}",
                            "  A3 type=3 file=11 id=3 LowerBound=0 UpperBound=2 "
                            "{accessible_by_id=true element_count=2 legacy_style=- "
                            "related_x_axis_id=0}",
                            "  A2 type=3 file=11 id=2 LowerBound=0 UpperBound=2 "
                            "{accessible_by_id=true element_count=2 legacy_style=- "
                            "related_x_axis_id=1 WendRelatedAxis=[A1]}",
                            "  A1 type=3 file=10 id=1 LowerBound=0 UpperBound=2 "
                            "{accessible_by_id=true element_count=2 legacy_style=-}"));

    // A Z axis whose X and Y axes are both missing fails on the X axis, under "ConfigFile" only.
    readBody(axis(5, "Z_Axis",
                  "<related_x_axis_id>77</related_x_axis_id><related_y_axis_id>88"
                  "</related_y_axis_id>"));
    tree_ = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
    // With the root named Engine the missing axes raise nothing. This runs before the failing
    // attach because messages_ keeps what was posted and is expected to be empty next.
    EXPECT_EQ(attach(u"Engine").hr, S_OK);
    EXPECT_TRUE(messages_->posted.empty());
    const Raised missing = attach();
    EXPECT_EQ(missing.hr, E_FAIL);
    // The X axis 77 is reported although the Y axis 88 is missing too; the single identifier
    // expected below rules out a second message for Y.
    EXPECT_THAT(missing.chain, HasSubstr("The dependent X-Axis parameter- 77 does not exist."));
    ASSERT_THAT(messages_->postedIdentifiers(), ElementsAre(MSG_DIAG_FILE_MISSING_DEPENDENT_AXIS));
    EXPECT_EQ(messages_->lastDiagnostic->group, kGroup);
    EXPECT_EQ(messages_->lastDiagnostic->functionSignature, "Read the Configuration File.");
}

TEST_F(QuenfoldAttach, AxesOfEitherKindServeUnlessTheyLeadBack) {
    const auto axis = [](int id, const char* type, const std::string& x, const std::string& y) {
        std::string out = "<parameter name=\"A" + std::to_string(id) + "\"><id>" +
                          std::to_string(id) + "</id><data_type type=\"" + type +
                          "\"><element_count>2</element_count>";
        if (!x.empty()) out += "<related_x_axis_id>" + x + "</related_x_axis_id>";
        if (!y.empty()) out += "<related_y_axis_id>" + y + "</related_y_axis_id>";
        return out + "</data_type></parameter>";
    };
    // A Z axis whose Y axis is an X axis (the same breakpoints on both), a Y axis whose X axis
    // is another Y axis.
    readBody(axis(1, "X_Axis", "", "") + axis(2, "Y_Axis", "1", "") + axis(3, "Y_Axis", "2", "") +
             axis(4, "Z_Axis", "1", "1") + axis(5, "Z_Axis", "3", "2"));
    // A5 leads through A3 and A2 to A1, a chain that ends at an X axis and so is no ring. A4 names
    // A1 for both axes and lists it twice.
    const Raised linked = attach();
    ASSERT_EQ(linked.hr, S_OK) << linked.chain;
    const std::vector<std::string> outline = outlineOf(test::nodeAt(tree_, "ConfigFile"));
    // The prefixes carry the indent of depth 1 and a closing blank, so only the node's own line
    // starts with them.
    const std::pair<const char*, const char*> links[] = {
        {"  A3 ", "WendRelatedAxis=[A2]"},
        {"  A4 ", "WendRelatedAxis=[A1 A1]"},
        {"  A5 ", "WendRelatedAxis=[A3 A2]"}};
    for (const auto& [name, related] : links) {
        std::string line;
        for (const std::string& l : outline)
            if (l.rfind(name, 0) == 0) line = l;
        EXPECT_THAT(line, HasSubstr(related)) << name;
    }
    EXPECT_TRUE(messages_->posted.empty());

    // A Y axis naming itself, or another Y axis that names it back, as its X axis would hold
    // its items in a ring of references (a leak under the sanitizer).
    for (const std::string& body : {axis(6, "Y_Axis", "6", ""),
                                    axis(6, "Y_Axis", "7", "") + axis(7, "Y_Axis", "6", "")}) {
        readBody(body);
        tree_ = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
        const Raised ring = attach();
        EXPECT_EQ(ring.hr, E_FAIL);
        // The message is checked in two halves around the id: in the ring of 6 and 7 either axis
        // could be the one reported, and the test leaves that open.
        EXPECT_THAT(ring.chain, HasSubstr("The dependent X-Axis parameter- "));
        EXPECT_THAT(ring.chain, HasSubstr(" is a circular reference."));
    }
}

TEST_F(QuenfoldAttach, StructureFailures) {
    // The bodies break one rule each: a field id 9 that no parameter has; LOOP (id 1) holding
    // INNER (id 2), which holds 1 again; a contiguous field with a count of 2 but no element data.
    struct Case {
        std::string body;
        std::string failure;
    } const cases[] = {
        {"<parameter name=\"S\"><id>1</id><data_type type=\"Structure\"><field_parm_ids>9"
         "</field_parm_ids></data_type></parameter>",
         "Can not find the parameter item for the structure!"},
        {"<parameter name=\"LOOP\"><id>1</id><data_type type=\"Structure\"><field_parm_ids>2"
         "</field_parm_ids></data_type></parameter><parameter name=\"INNER\"><id>2</id>"
         "<data_type type=\"Structure\"><field_parm_ids>1</field_parm_ids></data_type>"
         "</parameter>",
         "The structure LOOP contains itself."},
        {"<parameter name=\"C\"><id>1</id><data_type type=\"Contiguous_Structure\">"
         "<contiguous_field name=\"F\"><num_elements>2</num_elements></contiguous_field>"
         "</data_type></parameter>",
         "Can not find the contiguous field element data!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        readBody(c.body);
        const Raised raised = attach();
        EXPECT_EQ(raised.hr, E_FAIL);
        EXPECT_THAT(raised.chain, HasSubstr(c.failure));
    }
}

}  // namespace
}  // namespace config
