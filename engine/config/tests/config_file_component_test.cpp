// The configuration-file component as other components use it: by ProgID, through IQzFile,
// IQzSymbolicInit and IQzAssignMsgGroup, on files written by the tests (some gzip-compressed).
#include "config_file_component.h"

#include <gmock/gmock.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <tuple>

#include "com/activation.h"
#include "com/connection_point.h"
#include "com/safearray.h"
#include "config/file_interface.h"
#include "config/quenfold_messages.h"
#include "config/symbolic_init.h"
#include "kernel/assign_msg_group.h"
#include "kernel/msg_manager.h"
#include "reader_fixtures.h"
#include "wend45_texts.h"

namespace config {
namespace {

using test::PrivateRoot;
using test::QuenfoldTest;
using test::takeThreadError;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Both records name their parameter SPEED, so the tests can look for the same child whichever
// format helper, file38 or file20, wraps the record.
const std::string kRecord38 = "SPEED,rpm,1,0,0,N,0,2,0,U,1,0,u,u,0,0,1,V1,V9;c";
const std::string kRecord20 = "SPEED,rpm,1,0,0,N,0,2,0,U,1,0,0,0,0400199999;c";

// Records the progress messages of the configuration files as they are delivered.
class ProgressReceiver : public com::Object<ProgressReceiver, _IQzMsgReceiverEvent> {
  public:
    // Plain copies of the message's properties, so the tests can examine them without holding on
    // to the message object.
    struct Received {
        int32_t identifier = 0, group = 0;
        std::string text;
    };

    // The event's one argument is the message itself, passed as an IDispatch. Messages of other
    // originators reach the receiver too, as it is advised to the shared message manager, and are
    // dropped so that the tests can count on exact numbers.
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        if (id != kernel::DISPID_ReceiveMessage) return S_OK;
        com::Ptr<IQzMsg> message = com::Ptr<IDispatch>(params->rgvarg[0].pdispVal).as<IQzMsg>();
        int32_t originator = 0;
        Received r;
        message->get_Originator(&originator);
        message->get_Identifier(&r.identifier);
        message->get_Group(&r.group);
        com::Bstr text;
        message->get_ProgrammerText(text.out());
        r.text = text.ansi();
        // Taken after the message's properties are read, so no call to another object is made
        // under the lock. The notification is sent for a dropped message too, which does no harm
        // because waitFor tests its condition again.
        std::lock_guard guard(lock_);
        if (originator == MSG_ORIG_CONFIGFILE) received_.push_back(r);
        changed_.notify_all();
        return S_OK;
    }
    // Blocks until at least that many messages are in, without a time limit, so a message that
    // never comes shows as a test that hangs. The result is a copy made under the lock and can
    // hold more than was asked for, which is why a test may check the size as well.
    std::vector<Received> waitFor(std::size_t count) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return received_.size() >= count; });
        return received_;
    }

  protected:
    // Protected, so that the object is destroyed through its reference count and not declared as a
    // local variable; the tests make it with com::make.
    ~ProgressReceiver() = default;

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Received> received_;
};

// A receiver advised to the process's message manager while it lives.
class Advised {
  public:
    // EXPECT is used because the ASSERT macros return from the function and cannot be used in a
    // constructor. The test on the pointer then guards the call that would go through it.
    explicit Advised(const com::Ptr<ProgressReceiver>& receiver) {
        com::create<IQzMsgManager>("Halvard.MsgManager")
            .as<IConnectionPointContainer>()
            ->FindConnectionPoint(iidOf<_IQzMsgReceiverEvent>(), point_.put());
        EXPECT_TRUE(point_);
        if (point_) {
            EXPECT_EQ(point_->Advise(receiver->controllingUnknown(), &cookie_), S_OK);
        }
    }
    // The tests declare the receiver before this object, so it is destroyed first and the
    // connection is ended while the receiver is still held.
    ~Advised() {
        if (point_) point_->Unadvise(cookie_);
    }
    Advised(const Advised&) = delete;
    Advised& operator=(const Advised&) = delete;

  private:
    com::Ptr<IConnectionPoint> point_;
    uint32_t cookie_ = 0;
};

// The file and init members are two interfaces of one component, so what is read through the first
// is attached through the second. Members are destroyed in reverse order, so the component is let
// go before the directory holder. The tree is a component of its own and starts without nodes from
// any file.
class QuenfoldComponent : public QuenfoldTest {
  protected:
    // Writes the bytes into the test's own directory and returns the path in the form the
    // component's methods take.
    com::Bstr file(const std::string& name, const std::string& bytes) {
        return com::Bstr(root_.file(name, bytes).string());
    }
    // The text of the error a failed call left on the thread.
    static std::string failureText() { return takeThreadError().description; }

    PrivateRoot root_;
    com::Ptr<IQzFile> file_ = com::create<IQzFile>("Halvard.ConfigFile");
    com::Ptr<IQzSymbolicInit> init_ = file_.as<IQzSymbolicInit>();
    com::Ptr<IQzSymbolicTree> tree_ = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
};

TEST_F(QuenfoldComponent, ReadsACompressedFileIntoATree) {
    com::Ptr<IQzAssignMsgGroup> group = file_.as<IQzAssignMsgGroup>();
    int32_t value = 0;
    ASSERT_EQ(group->get_Group(&value), S_OK);
    EXPECT_EQ(value, -1);
    // Set before the read, because the messages are posted during it; the end message is checked
    // for this group below.
    ASSERT_EQ(group->put_Group(42), S_OK);

    com::Ptr<ProgressReceiver> receiver = com::make<ProgressReceiver>();
    const Advised advised(receiver);

    ASSERT_EQ(file_->ReadFile(file("engine.gz", test::gzipped(test::file38({kRecord38})))), S_OK)
        << failureText();
    // The receiver is waited for, so the test does not depend on the messages having arrived when
    // ReadFile returns.
    const auto messages = receiver->waitFor(2);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].identifier, MSG_PROG_READ_START);
    EXPECT_EQ(messages[0].text, "Begin read of configuration file.");
    EXPECT_EQ(messages[1].identifier, MSG_PROG_MSG_READ_END);
    EXPECT_EQ(messages[1].text, "End of read of configuration file.");
    EXPECT_EQ(messages[1].group, 42);

    com::Bstr version, description;
    ASSERT_EQ(file_->get_FileVersion(version.out()), S_OK);
    ASSERT_EQ(file_->get_FileDescription(description.out()), S_OK);
    EXPECT_EQ(version.ansi(), "CAL-07");
    EXPECT_EQ(description.ansi(), "Test engine file");

    // Made after the read, so it joins the items of that file. It comes out ahead of SPEED in the
    // list below because the later item is listed first.
    com::Ptr<IQzSymbolicData> extra;
    ASSERT_EQ(init_->CreateNewSymbolicData(com::Bstr("EXTRA"), tagQzSymbolicType::SymInteger,
                                           extra.put()),
              S_OK);
    ASSERT_EQ(init_->AttachToTree(tree_, nullptr, nullptr), S_OK) << failureText();
    EXPECT_THAT(test::childNames(test::nodeAt(tree_, "ConfigFile")), ElementsAre("EXTRA", "SPEED"));
    // Reading compressed input must leave no expanded copy behind.
    EXPECT_THAT(root_.temporaryFiles(), IsEmpty());
}

// One component reads the same text twice, first plain and then compressed. The four messages must
// form two start and end pairs, which shows that a second read on the same object reports like the
// first.
TEST_F(QuenfoldComponent, ReadsFormat45FilesPlainAndCompressed) {
    com::Ptr<ProgressReceiver> receiver = com::make<ProgressReceiver>();
    const Advised advised(receiver);

    const std::string text = test::file45("<parameter name=\"SPEED\"><id>5</id></parameter>",
                                          "version=\"4.5.1\" description=\"Engine 45\"");
    ASSERT_EQ(file_->ReadFile(file("engine45.xml", text)), S_OK) << failureText();
    ASSERT_EQ(file_->ReadFile(file("engine45.gz", test::gzipped(text))), S_OK) << failureText();
    const auto messages = receiver->waitFor(4);
    std::vector<int32_t> identifiers;
    for (const auto& m : messages) identifiers.push_back(m.identifier);
    EXPECT_THAT(identifiers, ElementsAre(MSG_PROG_READ_START, MSG_PROG_MSG_READ_END,
                                         MSG_PROG_READ_START, MSG_PROG_MSG_READ_END));

    com::Bstr version, description;
    ASSERT_EQ(file_->get_FileVersion(version.out()), S_OK);
    ASSERT_EQ(file_->get_FileDescription(description.out()), S_OK);
    EXPECT_EQ(version.ansi(), "4.5.1");
    EXPECT_EQ(description.ansi(), "Engine 45");
}

// An item made while no file has been read gets the ID -1 and is not taken over by the read that
// follows. Compare the test above, where the item is made after the read and is attached.
TEST_F(QuenfoldComponent, ItemsMadeBeforeAnyReadAreNotAttached) {
    com::Ptr<IQzSymbolicData> early;
    ASSERT_EQ(
        init_->CreateNewSymbolicData(com::Bstr("EARLY"), tagQzSymbolicType::SymArray, early.put()),
        S_OK);
    int32_t id = 0;
    early->get_ID(&id);
    EXPECT_EQ(id, -1);
    ASSERT_EQ(file_->ReadFile(file("engine.kzf", test::file20({kRecord20}))), S_OK);
    ASSERT_EQ(init_->AttachToTree(tree_, com::Bstr("configfile"), nullptr), S_OK);
    EXPECT_THAT(test::childNames(test::nodeAt(tree_, "configfile")), ElementsAre("SPEED"));
}

// Null, empty and the exact spelling "ConfigFile" all give the default root with shape false. The
// comparison minds case: "configfile" counts as another name, so it keeps its spelling and gets
// shape true, just as "Engine" does.
TEST_F(QuenfoldComponent, TheRootNodeAndItsShape) {
    struct Case {
        const char16_t* name;
        std::u16string node;
        bool shape;
    } const cases[] = {
        {nullptr, u"ConfigFile", false},       {u"", u"ConfigFile", false},
        {u"ConfigFile", u"ConfigFile", false}, {u"configfile", u"configfile", true},
        {u"Engine", u"Engine", true},
    };
    for (const Case& c : cases) {
        const com::Bstr name(c.name);
        const AttachTarget target = attachTargetOf(name.get());
        EXPECT_EQ(target.nodeName, c.node);
        EXPECT_EQ(target.shape, c.shape);
    }
}

// The order of the calls matters: the stored description is checked for being empty while only
// ReadFileDescription has run, and the stored version is looked at after ReadFileVersion.
TEST_F(QuenfoldComponent, VersionAndDescriptionWithoutReadingTheItems) {
    const com::Bstr name = file("engine.kzf", test::file38({kRecord38}));
    com::Bstr version, description, stored;
    ASSERT_EQ(file_->ReadFileDescription(name, description.out()), S_OK);
    EXPECT_EQ(description.ansi(), "Test engine file");
    ASSERT_EQ(file_->get_FileDescription(stored.out()), S_OK);
    EXPECT_TRUE(stored.empty());  // ReadFileDescription does not change it
    ASSERT_EQ(file_->ReadFileVersion(name, version.out()), S_OK);
    EXPECT_EQ(version.ansi(), "CAL-07");
    ASSERT_EQ(file_->get_FileVersion(stored.out()), S_OK);
    EXPECT_EQ(stored.ansi(), "CAL-07");  // ReadFileVersion does

    // A null output is refused with E_INVALIDARG by these two methods, whereas the property getter
    // get_FileVersion answers E_POINTER, as a later test shows.
    EXPECT_EQ(file_->ReadFileVersion(name, nullptr), E_INVALIDARG);
    EXPECT_THAT(failureText(),
                HasSubstr("Unable to read the file, because the output BSTR passed in was NULL."));
    EXPECT_EQ(file_->ReadFileDescription(name, nullptr), E_INVALIDARG);
    EXPECT_THAT(failureText(),
                HasSubstr("Unable to read the file, because the output BSTR passed in was NULL."));
    EXPECT_EQ(file_->ReadFileVersion(nullptr, version.out()), E_INVALIDARG);
    EXPECT_THAT(failureText(),
                HasSubstr("Unable to read the file, because the specified file name is empty."));
}

TEST_F(QuenfoldComponent, VerifyFileOfBothFormats) {
    const com::Bstr f38 = file("engine.kzw", test::file38({kRecord38}));
    // In this format the version is the text of the first record, here "04061", which is what the
    // check below passes in.
    const com::Bstr f20 = file("engine.kzf", test::file20({"04061", kRecord20}));
    EXPECT_EQ(file_->VerifyFile(f38, com::Bstr("CAL-07")), S_OK) << failureText();
    EXPECT_EQ(file_->VerifyFile(f20, com::Bstr("04061")), S_OK) << failureText();
    // A compressed file is checked on its expanded text.
    const com::Bstr zipped = file("engine.gz", test::gzipped(test::file38({kRecord38})));
    EXPECT_EQ(file_->VerifyFile(zipped, com::Bstr("CAL-07")), S_OK) << failureText();

    // The two mismatch texts differ in one capital letter, "file versions" for the 3.8 file and
    // "File versions" for the other, so each expectation also shows which format's check answered.
    EXPECT_EQ(file_->VerifyFile(f38, com::Bstr("CAL-08")), E_INVALIDARG);
    EXPECT_THAT(failureText(), HasSubstr("The file versions does not match"));
    EXPECT_EQ(file_->VerifyFile(f20, com::Bstr("04062")), E_INVALIDARG);
    EXPECT_THAT(failureText(), HasSubstr("The File versions does not match"));
    EXPECT_EQ(file_->VerifyFile(nullptr, com::Bstr("x")), E_INVALIDARG);
    EXPECT_THAT(failureText(),
                HasSubstr("Unable to read the file, because the file is not specified."));
    EXPECT_EQ(file_->VerifyFile(f38, nullptr), E_INVALIDARG);
    EXPECT_THAT(failureText(),
                HasSubstr("Unable to read the file, because the version is not specified."));
    EXPECT_THAT(root_.temporaryFiles(), IsEmpty());
}

// The version and the checksum are tested apart: first a wrong version on a good file, then the
// right version on changed content.
TEST_F(QuenfoldComponent, Format45FilesAreVerifiedByVersionAndChecksum) {
    const std::string text = test::file45("<parameter name=\"P\"><id>1</id></parameter>",
                                          "version=\"4.5.2\" description=\"Engine 45\"");
    const com::Bstr name = file("engine45.xml", text);
    EXPECT_EQ(file_->VerifyFile(name, com::Bstr("4.5.2")), S_OK) << failureText();
    EXPECT_EQ(file_->VerifyFile(file("engine45.gz", test::gzipped(text)), com::Bstr("4.5.2")), S_OK)
        << failureText();
    EXPECT_EQ(file_->VerifyFile(name, com::Bstr("4.5.3")), E_INVALIDARG);
    EXPECT_THAT(failureText(), HasSubstr("The file versions does not match"));
    std::string changed = text;
    // Swaps eight characters for eight others, so the length and the version attribute stay the
    // same and the checksum is all that can give the change away.
    changed.replace(changed.find("name=\"P\""), 8, "name=\"Q\"");
    EXPECT_EQ(file_->VerifyFile(file("changed.xml", changed), com::Bstr("4.5.2")), E_INVALIDARG);
    EXPECT_THAT(failureText(), HasSubstr("Bad CRC File"));

    com::Bstr version, description;
    ASSERT_EQ(file_->ReadFileVersion(name, version.out()), S_OK) << failureText();
    ASSERT_EQ(file_->ReadFileDescription(name, description.out()), S_OK) << failureText();
    EXPECT_EQ(version.ansi(), "4.5.2");
    EXPECT_EQ(description.ansi(), "Engine 45");
    // A well-formed file without a version attribute is no error and gives an empty version, while
    // the text below breaks off inside a tag and fails.
    ASSERT_EQ(file_->ReadFileVersion(file("bare.xml", test::file45("", "")), version.out()), S_OK);
    EXPECT_TRUE(version.empty());
    EXPECT_EQ(
        file_->ReadFileVersion(file("broken.xml", "<?xml version=\"1.0\"?>\n<file"), version.out()),
        E_POINTER);
    EXPECT_THAT(root_.temporaryFiles(), IsEmpty());
}

// Transforming a descriptor must not depend on which file, if any, the component has read, so the
// same call is made in both states.
TEST_F(QuenfoldComponent, TransformDescriptorWithAnyReader) {
    const com::Bstr descriptor(
        "<data_type type=\"Integer\"><data_length>4</data_length></data_type>");
    // No file read: a format 4.5 reader does it. A 3.8 reader hands it to one.
    for (int round = 0; round < 2; ++round) {
        com::Ptr<IQzTreeNode> node;
        ASSERT_EQ(init_->TransformDescriptor(tree_, descriptor, com::Bstr("P"), node.put()), S_OK)
            << failureText();
        ASSERT_TRUE(node);
        com::Ptr<IDispatch> data;
        node->get_Data(data.put());
        // The size is expected to be the descriptor's data_length, 4.
        com::Variant size;
        data.as<IQzSymbolicData>()->get_Size(size.ptr());
        EXPECT_EQ(size.get().lVal, 4);
        // This read is what makes the second round differ from the first. It also leaves a 3.8
        // reader in place for the failing calls after the loop.
        ASSERT_EQ(file_->ReadFile(file("engine.kzw", test::file38({kRecord38}))), S_OK);
    }
    com::Ptr<IQzTreeNode> node;
    // Here the root element is a parameter with no data_type in it; the call must fail and leave
    // the output node null. The last call has a good descriptor but no tree, which is refused as
    // well.
    EXPECT_EQ(init_->TransformDescriptor(tree_, com::Bstr("<parameter name=\"P\"/>"), nullptr,
                                         node.put()),
              E_INVALIDARG);
    EXPECT_THAT(failureText(), HasSubstr("Can not find the data type node!"));
    EXPECT_FALSE(node);
    EXPECT_EQ(init_->TransformDescriptor(nullptr, descriptor, nullptr, node.put()), E_INVALIDARG);
}

// The parameter and the tool_interface_spec share the name SPEED and each yields a node, so the
// default root lists SPEED twice, after the item made by hand.
TEST_F(QuenfoldComponent, Format45FilesAttachThroughTheComponent) {
    ASSERT_EQ(file_->ReadFile(file("engine45.xml",
                                   test::file45("<parameter name=\"SPEED\"><id>5</id>"
                                                "<data_type type=\"Integer\"/></parameter>"
                                                "<tool_interface_spec name=\"SPEED\" id=\"1\"/>"))),
              S_OK)
        << failureText();
    com::Ptr<IQzSymbolicData> extra;
    ASSERT_EQ(init_->CreateNewSymbolicData(com::Bstr("EXTRA"), tagQzSymbolicType::SymInteger,
                                           extra.put()),
              S_OK);
    ASSERT_EQ(init_->AttachToTree(tree_, nullptr, nullptr), S_OK) << failureText();
    EXPECT_THAT(test::childNames(test::nodeAt(tree_, "ConfigFile")),
                ElementsAre("EXTRA", "SPEED", "SPEED"));
    // Another name is the named shape: the parameter of that name only.
    ASSERT_EQ(init_->AttachToTree(tree_, com::Bstr("Engine.SPEED"), nullptr), S_OK)
        << failureText();
    com::Ptr<IQzTreeNode> named;
    tree_->GetDataByName(com::Bstr("Engine.SPEED"), named.put());
    EXPECT_THAT(test::childNames(named), ElementsAre("SPEED"));
    // The read file is still there after two attachments, so this failure comes from the name: the
    // file has no parameter NONE.
    EXPECT_EQ(init_->AttachToTree(tree_, com::Bstr("Engine.NONE"), nullptr), E_FAIL);
    EXPECT_THAT(failureText(), HasSubstr("Can not find the configuration item!"));
}


// A scaled parameter without engineering bounds gets them from its size, sign and scaling;
// bounds the file gives are kept as they are.
TEST_F(QuenfoldComponent, ScaledParametersWithoutBoundsComputeThem) {
    // GAIN is one unsigned byte scaled by 0.5, so 0 to 255 becomes 0 to 127.5. TRIM gives its own
    // bounds, -3 and 7.5, which must not be shifted by its offset of 2. RATE has four bytes, no
    // sign and no scaling, and gets 0 to 4294967295, which is 2 to the power 32 less 1.
    ASSERT_EQ(file_->ReadFile(file(
                  "scaled45.xml",
                  test::file45("<parameter name=\"GAIN\"><id>1</id><data_type type=\"Fixed_Point\">"
                               "<data_length>1</data_length><sign>U</sign>"
                               "<scalar_multiplier>0.5</scalar_multiplier></data_type></parameter>"
                               "<parameter name=\"TRIM\"><id>2</id><data_type type=\"Fixed_Point\">"
                               "<data_length>1</data_length><scalar_multiplier>1</scalar_multiplier>"
                               "<engr_min>-3</engr_min><engr_max>7.5</engr_max>"
                               "<scalar_offset>2</scalar_offset></data_type></parameter>"
                               "<parameter name=\"RATE\"><id>3</id>"
                               "<data_type type=\"Floating_Point\"><data_length>4</data_length>"
                               "</data_type></parameter>"))),
              S_OK)
        << failureText();
    ASSERT_EQ(init_->AttachToTree(tree_, nullptr, nullptr), S_OK) << failureText();
    // A bound that is not a double is turned into -1e9, which no expectation uses, so a wrong type
    // fails the comparison. For the offset the type is returned, not the value: VT_EMPTY for GAIN,
    // VT_R8 for the other two.
    const auto bounds = [&](const char* path) {
        com::Ptr<IQzSymbolicData> item = test::itemAt(tree_, path);
        com::Variant low, high, offset;
        EXPECT_EQ(item->get_LowerBound(low.ptr()), S_OK);
        EXPECT_EQ(item->get_UpperBound(high.ptr()), S_OK);
        EXPECT_EQ(item->get_ScalarOffset(offset.ptr()), S_OK);
        return std::tuple{low.get().vt == VT_R8 ? low.get().dblVal : -1e9,
                          high.get().vt == VT_R8 ? high.get().dblVal : -1e9, offset.vt()};
    };
    EXPECT_EQ(bounds("ConfigFile.GAIN"), std::tuple(0.0, 127.5, VARTYPE(VT_EMPTY)));
    EXPECT_EQ(bounds("ConfigFile.TRIM"), std::tuple(-3.0, 7.5, VARTYPE(VT_R8)));
    EXPECT_EQ(bounds("ConfigFile.RATE"), std::tuple(0.0, 4294967295.0, VARTYPE(VT_R8)));
}
// Starts with the state before any read, because a failed read must bring the component back to
// the same answer: no file to attach, even though a good one had been read in between.
TEST_F(QuenfoldComponent, AFailedReadLeavesNothingToAttach) {
    ASSERT_EQ(init_->AttachToTree(tree_, nullptr, nullptr), E_FAIL);
    EXPECT_THAT(failureText(), HasSubstr("No configuration file has been read."));

    ASSERT_EQ(file_->ReadFile(file("good.kzw", test::file38({kRecord38}))), S_OK);
    // Every record is read before the checksum is found wrong.
    const std::string bad = "0000" + test::file38({kRecord38}).substr(4);
    // The bad file is compressed so that the clean-up of the expanded copy is tested on the
    // failing path too.
    EXPECT_EQ(file_->ReadFile(file("bad.gz", test::gzipped(bad))), E_INVALIDARG);
    const test::ThreadError error = takeThreadError();
    EXPECT_THAT(error.description, HasSubstr("Bad CRC"));
    EXPECT_THAT(error.description, HasSubstr("CConfigFileComponent::ReadFile"));
    EXPECT_EQ(error.source, "Halvard.ConfigFile.1");

    // The items of the earlier good read are gone as well; they are not kept as a fallback.
    EXPECT_EQ(init_->AttachToTree(tree_, nullptr, nullptr), E_FAIL);
    EXPECT_THAT(failureText(), HasSubstr("No configuration file has been read."));
    com::Bstr version;
    ASSERT_EQ(file_->get_FileVersion(version.out()), S_OK);
    EXPECT_EQ(version.ansi(), "CAL-07");  // of the last good read
    EXPECT_THAT(root_.temporaryFiles(), IsEmpty());

    // The two leading bytes are the gzip signature, so the file is taken for a compressed one and
    // fails on expansion. The blank after the second escape ends it; without it the letter b would
    // be read as another hexadecimal digit.
    EXPECT_EQ(file_->ReadFile(file("broken.gz", "\x1F\x8B broken")), E_FAIL);
    EXPECT_THAT(failureText(),
                HasSubstr("CConfigFileComponent::GetFileStream - Unable to unzip the file."));
    EXPECT_THAT(root_.temporaryFiles(), IsEmpty());
}

TEST_F(QuenfoldComponent, ArgumentsAndFileNames) {
    // A null name is refused as an argument, while the empty name below gets as far as opening the
    // file and fails there with E_FAIL.
    EXPECT_EQ(file_->ReadFile(nullptr), E_INVALIDARG);
    const test::ThreadError error = takeThreadError();
    EXPECT_THAT(error.description, HasSubstr("Unable to read the file"));
    // The error names the interface whose method was called, although the component implements
    // several.
    EXPECT_EQ(error.guid, iidOf<IQzFile>());

    EXPECT_EQ(file_->ReadFile(com::Bstr("")), E_FAIL);
    EXPECT_THAT(failureText(),
                HasSubstr("An Error Occurred while opening the File </description>"));

    EXPECT_EQ(init_->AttachToTree(nullptr, nullptr, nullptr), E_INVALIDARG);
    // The name and type are valid here, so the missing output pointer is what causes the failure.
    EXPECT_EQ(init_->CreateNewSymbolicData(com::Bstr("X"), tagQzSymbolicType::SymInteger, nullptr),
              E_POINTER);
    EXPECT_THAT(failureText(), HasSubstr("symData parameter was NULL"));

    com::Ptr<IQzAssignMsgGroup> group = file_.as<IQzAssignMsgGroup>();
    EXPECT_EQ(group->get_Group(nullptr), E_INVALIDARG);
    EXPECT_THAT(failureText(), HasSubstr("Invalid input argument."));
    EXPECT_EQ(file_->get_FileVersion(nullptr), E_POINTER);
    EXPECT_THAT(failureText(), HasSubstr("The pointer supplied for the return value was empty."));
}

TEST_F(QuenfoldComponent, FixedAnswers) {
    com::Variant extensions;
    ASSERT_EQ(file_->get_FileExtensions(extensions.ptr()), S_OK);
    ASSERT_EQ(extensions.vt(), VT_ARRAY | VT_BSTR);
    // Starts at a value other than the expected 0, so a call that wrote nothing would show. The
    // loop below relies on this lower bound when it counts its index from 0.
    int32_t lower = -1;
    SafeArrayGetLBound(extensions.get().parray, 1, &lower);
    EXPECT_EQ(lower, 0);
    std::vector<std::string> texts;
    for (int32_t i = 0; i < int32_t(com::elementCount(extensions.get().parray)); ++i) {
        com::Bstr text;
        SafeArrayGetElement(extensions.get().parray, &i, text.out());
        texts.push_back(text.ansi());
    }
    EXPECT_THAT(texts, ElementsAre("KZF", "KZW", "xml", "gz"));

    // Both start at the opposite of the expected answer, so the getters have to write them.
    int32_t canRead = 0, canWrite = 1;
    EXPECT_EQ(file_->get_CanRead(&canRead), S_OK);
    EXPECT_EQ(file_->get_CanWrite(&canWrite), S_OK);
    EXPECT_EQ(canRead, 1);
    EXPECT_EQ(canWrite, 0);
    com::Bstr description(u"x"), version;
    EXPECT_EQ(file_->get_Description(description.out()), S_OK);
    EXPECT_TRUE(description.isNull());
    EXPECT_EQ(file_->get_Version(version.out()), S_OK);
    EXPECT_EQ(version.ansi(), "1.0.0.0");

    // Writing and the configuration property are answered with E_NOTIMPL whatever the arguments:
    // the component only reads files.
    EXPECT_EQ(file_->WriteFile(com::Bstr("x"), 1), E_NOTIMPL);
    EXPECT_EQ(file_->get_Configuration(description.out()), E_NOTIMPL);
    EXPECT_EQ(file_->put_Configuration(nullptr), E_NOTIMPL);
    EXPECT_EQ(file_.as<IQzSymbolicInit2>()->AttachStructures(nullptr, nullptr, nullptr),
              E_INVALIDARG);

    com::Ptr<ISupportErrorInfo> support = file_.as<ISupportErrorInfo>();
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(iidOf<IQzSymbolicInit2>()), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(iidOf<IQzAssignMsgGroup>()), S_OK);
    // IDispatch is supported by the component but is not among the interfaces it reports error
    // information for, hence S_FALSE and not a failure code.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(iidOf<IDispatch>()), S_FALSE);
}

// The component has a single IDispatch, so the ids of its interfaces must not clash. The upper
// part tells them apart: 0x1 for the methods of IQzFile, 0x2 for IQzSymbolicInit and 0x3 for
// IQzAssignMsgGroup, with the lower part naming the member.
TEST_F(QuenfoldComponent, OneDispatchForThreeInterfaces) {
    com::Ptr<IDispatch> dispatch = file_.as<IDispatch>();
    struct Case {
        const char16_t* name;
        DISPID id;
    } const cases[] = {
        {u"ReadFile", 0x10385},
        {u"CanWrite", 0x10391},
        {u"AttachToTree", 0x20191},
        {u"Group", 0x30001},
    };
    for (const Case& c : cases) {
        DISPID id = 0;
        // GetIDsOfNames takes its names as pointers to non-const text, though they are input,
        // hence the cast.
        LPOLESTR name = const_cast<LPOLESTR>(c.name);
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
        EXPECT_EQ(id, c.id);
    }
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(u"AttachStructures");
    // AttachStructures can be called through IQzSymbolicInit2, as the test above does, but it
    // cannot be found by name through this dispatch.
    EXPECT_NE(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);

    com::Variant result;
    DISPPARAMS none{};
    ASSERT_EQ(dispatch->Invoke(0x10390, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.ptr(),
                               nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.get().lVal, 1);
    // The same lower part as in the call before, under an upper part that belongs to none of the
    // three interfaces.
    EXPECT_EQ(dispatch->Invoke(0x40390, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.ptr(),
                               nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
}

// Components are registered "Both": readings on several threads at once, on components of
// their own and on one they share, keep apart what each reading builds.
class QuenfoldComponentThreads : public QuenfoldComponent {};

// Every file uses the parameter name MODE but has pairs tagged with its thread's number, so a pair
// that strayed from one reading into another would show in the list.
TEST_F(QuenfoldComponentThreads, ReadingsAtOnceKeepTheirOwnEnumerations) {
    constexpr int kThreads = 3;
    constexpr int kRounds = 4;
    // Each thread's file: one enumeration over two records, with pairs of that thread only.
    std::vector<com::Bstr> files;
    // The files are written before any thread starts, so the threads share the list and the
    // directory for reading alone. Thread 1 gets a compressed file, threads 0 and 2 plain ones.
    for (int t = 0; t < kThreads; ++t) {
        const std::string tag = std::to_string(t);
        const std::string pairs = "A" + tag + "=1:B" + tag + "=2";
        const std::string more = "C" + tag + "=3";
        const auto record = [](const std::string& list) {
            return "MODE,rpm,1,0,0,S,0,1,0,U,1,0,u,u,0,0,1,V1,V9," + list + ";c";
        };
        // Two records of the same name make one enumeration: for thread 0, "A0=1:B0=2" and "C0=3"
        // must come out as the three pairs A0=1, B0=2, C0=3 in that order.
        const std::string text = test::file38({record(pairs), record(more)});
        files.push_back(t % 2 ? file("engine" + tag + ".gz", test::gzipped(text))
                              : file("engine" + tag + ".kzw", text));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is copied because the loop variable changes and ends while the threads
        // run; the rest is captured by reference and outlives them, as they are joined below.
        threads.emplace_back([&, t] {
            const std::string tag = std::to_string(t);
            for (int round = 0; round < kRounds; ++round) {
                com::Ptr<IQzFile> own = com::create<IQzFile>("Halvard.ConfigFile");
                // In a thread's function an ASSERT that fails ends that thread's work only; the
                // others go on and the join still happens.
                ASSERT_EQ(own->ReadFile(files[std::size_t(t)]), S_OK);
                com::Ptr<IQzSymbolicTree> tree =
                    com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
                ASSERT_EQ(own.as<IQzSymbolicInit>()->AttachToTree(tree, nullptr, nullptr), S_OK);
                com::Ptr<IQzSymbolicData> mode = test::itemAt(tree, "ConfigFile.MODE");
                ASSERT_TRUE(mode);
                EXPECT_THAT(test::enumerationPairs(mode),
                            ElementsAre("A" + tag + "=1", "B" + tag + "=2", "C" + tag + "=3"));

                // All threads read into this one shared component. Which read finishes last is
                // open, but every file carries the version CAL-07, so the check holds in any
                // order.
                EXPECT_EQ(file_->ReadFile(files[std::size_t(t)]), S_OK);
                com::Bstr version;
                EXPECT_EQ(file_->get_FileVersion(version.out()), S_OK);
                EXPECT_EQ(version.ansi(), "CAL-07");
            }
        });
    }
    // Joined before the directory is examined, since a reading still under way could have a
    // temporary file there.
    for (std::thread& thread : threads) thread.join();
    EXPECT_THAT(root_.temporaryFiles(), IsEmpty());
}

}  // namespace
}  // namespace config
