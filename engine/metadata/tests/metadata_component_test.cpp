// The metadata component as its callers create it ("Halvard.Metadata" through the build
// tree's registry store): one shared object, its lookups over the embedded database and over
// documents read with ReadFile, its progress and failures, IQzFile and late binding, and the
// configuration-file component attaching the embedded database's structures.
#include <algorithm>
#include <latch>
#include <thread>

#include "com/activation.h"
#include "config/file_interface.h"
#include "config/symbolic_init.h"
#include "metadata/messages.h"
#include "metadata/metadata.h"
#include "metadata_fixtures.h"
#include "symtree/symbolic_tree.h"
#include "testsupport/components.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"
#include "win/version_resource.h"
#include "testsupport/build_paths.h"

namespace metadata::test {
namespace {

// A product database of the given ProductInformation records (identifier, word size).
std::string database(std::initializer_list<std::pair<const char*, int>> products) {
    // The identifiers go into the text as they are, without XML escaping, so callers must pass
    // plain ones. The list order is kept and repeated identifiers stay separate records, which
    // lets a test supply duplicates or unsorted products.
    std::string text = "<?xml version=\"1.0\"?><dataroot>";
    for (const auto& [id, wordSize] : products)
        text += std::string("<ProductInformation><ProductID>") + id + "</ProductID><WordSize>" +
                std::to_string(wordSize) + "</WordSize></ProductInformation>";
    return text + "</dataroot>";
}

// The helpers work on the one object in metadata_ and check the HRESULT themselves, so a test line
// can compare plain strings and numbers.
class MetadataComponent : public MetadataTest {
  protected:
    com::Ptr<IQzMetaData> create() { return com::create<IQzMetaData>("Halvard.Metadata"); }
    std::vector<std::string> ids() {
        com::Ptr<IQzCollection> c;
        EXPECT_EQ(metadata_->GetSupportedProductIDs(c.put()), S_OK);
        return textsOf(c);
    }
    // textsOf turns a product record into its identifier, so this list can be compared directly
    // with the one from ids().
    std::vector<std::string> records() {
        com::Ptr<IQzCollection> c;
        EXPECT_EQ(metadata_->GetAllProductInfo(c.put()), S_OK);
        return textsOf(c);
    }
    // Asks the same shared object for its file interface, so a successful read changes what ids(),
    // records() and wordSize() see next. The source may be a whole document or a path.
    HRESULT read(const std::string& source) {
        return metadata_.as<IQzFile>()->ReadFile(com::Bstr(source));
    }
    // A failed lookup is reported with the identifier and then yields 0. No database here uses
    // that size, so a comparison with 2 or 4 fails too, without a call through a null record.
    int32_t wordSize(const char* id) {
        com::Ptr<IQzProductInfo> info;
        EXPECT_EQ(metadata_->GetProductInfo(com::Bstr(id), info.put()), S_OK) << id;
        int32_t size = 0;
        if (info) {
            EXPECT_EQ(info->get_WordSize(&size), S_OK);
        }
        return size;
    }

    // The base class is built first, so root_ is in place before create() runs, and it goes only
    // after this reference. While this is held the shared object stays alive; a test that needs a
    // new one must reset it first.
    com::Ptr<IQzMetaData> metadata_ = create();
};

TEST_F(MetadataComponent, OneSharedObjectThatReadsTheEmbeddedDatabaseAfresh) {
    com::Ptr<IQzMetaData> second = create();
    EXPECT_EQ(second.get(), metadata_.get());
    // ZZZ is not in the embedded database, so seeing it alone in the list proves which database is
    // being served.
    ASSERT_EQ(read(database({{"ZZZ", 2}})), S_OK);
    EXPECT_EQ(ids(), (std::vector<std::string>{"ZZZ"}));
    second.reset();
    EXPECT_EQ(ids(), (std::vector<std::string>{"ZZZ"}));  // still held: the same object

    // This drops the last reference. If any were left, create() would return the same object,
    // still serving ZZZ, and the checks of the embedded products below would fail.
    metadata_.reset();
    metadata_ = create();
    const std::vector<std::string> embedded = ids();
    // The count is exact: adding a product to the embedded database, or removing one, means
    // changing this number too.
    EXPECT_EQ(embedded.size(), 13u);
    EXPECT_TRUE(std::is_sorted(embedded.begin(), embedded.end()));
    EXPECT_NE(std::find(embedded.begin(), embedded.end(), "TQM"), embedded.end());
    EXPECT_EQ(records(), embedded);
}

TEST_F(MetadataComponent, CreationFailures) {
    // The fixture already holds the object, so this is a second reference to it. It serves here
    // only as a non-null outer unknown for the aggregation attempt.
    com::Ptr<IQzMetaData> outer = create();
    com::Ptr<IQzMetaData> aggregated;
    EXPECT_EQ(com::createInstance(CLSID_QzMetadata, aggregated, outer.as<IUnknown>().get()),
              CLASS_E_NOAGGREGATION);

    // Without a logger the component cannot be built; nothing stays behind.
    metadata_.reset();
    // Both references must go, because they hold the same object. With one left, the shared object
    // would still be alive and the creations below would not have to build anything.
    outer.reset();
    testsupport::TempRoot root("metadata");
    for (const char* library :
         {"libmetadata.so", "libpostlet.so", "libgaffel.so", "libkavo_xml.so", "libambrel.so"})
        ASSERT_EQ(testsupport::registerComponent(library), S_OK) << library;
    // Two attempts, because a first failure that left a half-built shared object behind would show
    // up in the second one as a different result.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(com::createInstance("Halvard.Metadata", metadata_), E_OUTOFMEMORY);
    // With the logger registered the same call succeeds in the same process, so the earlier
    // failures were not remembered.
    ASSERT_EQ(testsupport::registerComponent("libspoorlog.so"), S_OK);
    EXPECT_EQ(com::createInstance("Halvard.Metadata", metadata_), S_OK);
}

TEST_F(MetadataComponent, FileInterfaceAndLateBinding) {
    com::Ptr<IQzFile> file = metadata_.as<IQzFile>();
    EXPECT_EQ(file->WriteFile(com::Bstr("x.xml"), 1), E_NOTIMPL);
    // The answer is E_NOTIMPL even for a null pointer, unlike get_CanRead below, where null is
    // reported as an invalid pointer.
    EXPECT_EQ(file->get_FileDescription(nullptr), E_NOTIMPL);
    // Starts at -1, which is neither of the expected answers, so a getter that returned S_OK
    // without writing would be noticed.
    int32_t flag = -1;
    ASSERT_EQ(file->get_CanRead(&flag), S_OK);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(file->get_CanWrite(&flag), S_OK);
    EXPECT_EQ(flag, 0);
    com::Variant extensions;
    ASSERT_EQ(file->get_FileExtensions(extensions.out()), S_OK);
    ASSERT_EQ(extensions.vt(), VT_BSTR);
    EXPECT_EQ(com::bstrToAnsi(extensions.get().bstrVal), "*.XML");
    com::Bstr text;
    ASSERT_EQ(file->get_Description(text.out()), S_OK);
    EXPECT_EQ(text.ansi(), "Metadata Component");
    const auto version = win::readVersionResource(KAVO_METADATA_LIBRARY);
    ASSERT_TRUE(version);
    // Asked twice, so that a second call is seen to give the same text as the first. The expected
    // text comes from the library's own version resource, not from a literal that would age.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(file->get_Version(text.out()), S_OK);
        EXPECT_EQ(text.ansi(), win::versionText(version->productVersion));
    }
    // The argument runs first and leaves its error on the thread; threadFailure then takes it. The
    // chain starts with the reason and ends with the method that reported it.
    EXPECT_EQ(threadFailure(file->get_CanRead(nullptr)).chain,
              (std::vector<std::string>{"Invalid Pointer.", "CMetadata::get_CanRead"}));
    EXPECT_EQ(threadFailure(metadata_->GetAllProductInfo(nullptr)).chain,
              (std::vector<std::string>{"Invalid Pointer.", "CMetadata::GetAllProductInfo"}));

    // GetIDsOfNames takes a pointer to non-const names, hence the cast. The identifier starts at
    // 0, so a name that is not found cannot match an expected value.
    const auto idOf = [&](const char16_t* name) {
        DISPID id = 0;
        auto* names = const_cast<LPOLESTR>(name);
        EXPECT_EQ(file->GetIDsOfNames(IID_NULL, &names, 1, 0, &id), S_OK);
        return id;
    };
    // Both names are looked up through IQzFile, yet GetProductInfo belongs to IQzMetaData: late
    // binding covers both interfaces from either one. The high word differs, 2 here and 1 for
    // CanRead.
    EXPECT_EQ(idOf(u"GetProductInfo"), 0x20001);
    EXPECT_EQ(idOf(u"CanRead"), 0x10390);
    com::Variant result;
    com::Variant argument("TQM");
    // One positional argument and no named ones. The structure only points at the argument, which
    // must therefore outlive both Invoke calls.
    DISPPARAMS params{argument.ptr(), nullptr, 1, 0};
    ASSERT_EQ(file->Invoke(0x20001, IID_NULL, 0, DISPATCH_METHOD, &params, result.out(), nullptr,
                           nullptr),
              S_OK);
    EXPECT_EQ(result.vt(), VT_DISPATCH);
    // 1 is the low word of 0x20001 on its own. Without the high word the identifier names no
    // member, even with valid parameters.
    EXPECT_EQ(
        file->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, result.out(), nullptr, nullptr),
        DISP_E_MEMBERNOTFOUND);
}

TEST_F(MetadataComponent, LookupsMatchTheIdentifierExactly) {
    // Recording starts before the lookups so that the message posted by the failing one is caught.
    MessageRecorder recorder;
    com::Ptr<IQzProductInfo> info, again;
    ASSERT_EQ(metadata_->GetProductInfo(com::Bstr("TQM"), info.put()), S_OK);
    ASSERT_EQ(metadata_->GetProductInfo(com::Bstr("TQM"), again.put()), S_OK);
    // Repeated lookups return the same record object, not a new one per call, so callers may
    // compare records by pointer.
    EXPECT_EQ(info.get(), again.get());
    const Failure failure = threadFailure(metadata_->GetProductInfo(com::Bstr("tqm"), info.put()));
    EXPECT_EQ(failure.hr, E_FAIL);
    EXPECT_EQ(failure.guid, iidOf<IQzMetaData>());
    EXPECT_EQ(failure.chain,
              (std::vector<std::string>{kNotAvailable, "CMetadata::GetProductInfo"}));
    // The first message recorded belongs to the failed lookup, so the two good ones before it post
    // nothing. If none arrived, at(0) throws and the test fails instead of reading past the end.
    const Seen seen = recorder.waitFor(1).at(0);
    EXPECT_EQ(seen.identifier, MSG_DIAG_INFO_NOTAVAILABLE);
    EXPECT_EQ(seen.originator, 24);
    EXPECT_EQ(seen.requestType, MSGREQ_INFORMATION);
    EXPECT_EQ(seen.severity, MSGSEV_ERROR);
    EXPECT_EQ(seen.signature, "CMetadata::GetProductInfo");
    // The message carries a parameter list that is present but empty, which is not the same as
    // carrying none.
    EXPECT_TRUE(seen.hasParameters);
    EXPECT_TRUE(seen.parameters.empty());
}

TEST_F(MetadataComponent, ReadFileReplacesTheDatabaseOnlyWhenItLoads) {
    MessageRecorder recorder;
    com::Ptr<IQzProductInfo> held;
    ASSERT_EQ(metadata_->GetProductInfo(com::Bstr("TQM"), held.put()), S_OK);

    // Text: code-unit order whatever the document's; of two records the later wins.
    ASSERT_EQ(read(database({{"B", 2}, {"A", 2}, {"AB", 2}, {"A", 4}})), S_OK);
    // Four records give three identifiers, since A was sent twice. A sorts before AB because it is
    // a prefix of it, and AB before B by its first letter.
    EXPECT_EQ(ids(), (std::vector<std::string>{"A", "AB", "B"}));
    EXPECT_EQ(records(), ids());
    EXPECT_EQ(wordSize("A"), 4);
    // A record held across the reload keeps answering from its own database.
    com::Bstr id;
    int32_t size = 0;
    ASSERT_EQ(held->get_ProductID(id.out()), S_OK);
    EXPECT_EQ(id.ansi(), "TQM");
    ASSERT_EQ(held->get_WordSize(&size), S_OK);
    // The text just loaded has no TQM and gives B and AB the size 2, so this 4 can only come from
    // the database that was served when the record was fetched.
    EXPECT_EQ(size, 4);

    // A local file.
    testsupport::TempFolder folder("metadata");
    testsupport::writeFile(folder.path() / "products.xml", database({{"FIL", 2}}));
    ASSERT_EQ(read((folder.path() / "products.xml").string()), S_OK);
    EXPECT_EQ(ids(), (std::vector<std::string>{"FIL"}));

    // Failures keep what was served.
    struct Row {
        std::string source;
        std::vector<std::string> chain;
    };
    // The rows stop a read at different points: text that is no document, a web address, a
    // document without products, and one whose second record has no identifier. In the last the
    // first record, NEW, is sound, yet the read fails as a whole.
    for (const Row& row : {
             Row{"neither a document nor a file",
                 {"Failed to load the Product Information XML!", "CMetadata::ReadFile"}},
             Row{"http://localhost/products.xml",
                 {"Failed to load the Product Information XML!", "CMetadata::ReadFile"}},
             Row{"<dataroot/>", {kNotAvailable, "CMetadata::ReadFile"}},
             Row{"<dataroot><ProductInformation><ProductID>NEW</ProductID></ProductInformation>"
                 "<ProductInformation/></dataroot>",
                 {"Invalid Pointer.", "CMetadata::ReadFile"}},
         }) {
        const Failure failure = threadFailure(read(row.source));
        EXPECT_EQ(failure.hr, E_FAIL) << row.source;
        EXPECT_EQ(failure.chain, row.chain) << row.source;
        // Checked after each row, so a failed read that cleared the list, or let NEW in, is
        // reported against its own source.
        EXPECT_EQ(ids(), (std::vector<std::string>{"FIL"})) << row.source;
    }

    // Each read posts 101, and 102 when it loaded; messages that ended reads before them
    // arrive first.
    std::vector<std::pair<int32_t, std::string>> progress;
    // Six reads start and two of them load, which makes eight progress messages. Waiting for nine
    // leaves room for one of another type, which the filter below drops.
    for (const Seen& seen : recorder.waitFor(9)) {
        if (seen.type != MTYPE_PROGRESS) continue;
        progress.emplace_back(seen.identifier, seen.text);
        EXPECT_EQ(seen.originator, 24);
        EXPECT_EQ(seen.progressType, MSGPROG_INCREMENTAL);
        EXPECT_EQ(seen.group, -1);
    }
    const std::pair<int32_t, std::string> started{101, "Started reading the file"},
        completed{102, "Completed reading file"};
    // The two pairs come from the text and the local file, the four single starts from the failing
    // rows. The order counts, because the vectors are compared element by element.
    EXPECT_EQ(progress,
              (std::vector<std::pair<int32_t, std::string>>{started, completed, started, completed,
                                                            started, started, started, started}));
}

// Threads that create the component, ask it and release it at once: every creation gets a
// live object (never one whose last reference is going), and every lookup answers.
TEST_F(MetadataComponent, ThreadsCreateUseAndRelease) {
    // The fixture's own reference would keep the object alive throughout, and the last release,
    // which this test is about, would never happen among the threads.
    metadata_.reset();
    constexpr int kThreads = 4;
    // Holds the threads until all four are running, so that their first creations overlap. Its
    // count must equal the number of threads or they would wait for ever.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int round = 0; round < 3; ++round) {
                com::Ptr<IQzMetaData> metadata;
                // ASSERT_EQ returns from the lambda only, which ends this thread's rounds before
                // the null pointer could be used; the other threads carry on.
                ASSERT_EQ(com::createInstance("Halvard.Metadata", metadata), S_OK);
                com::Ptr<IQzProductInfo> info;
                EXPECT_EQ(metadata->GetProductInfo(com::Bstr("TQM"), info.put()), S_OK);
                // Only the second round replaces the database while others may be reading it. The
                // replacement also holds TQM, so lookups succeed whichever database they meet.
                if (round == 1) {
                    EXPECT_EQ(metadata.as<IQzFile>()->ReadFile(com::Bstr(database({{"TQM", 2}}))),
                              S_OK);
                }
                // The size itself is not compared: it is 4 from the embedded database and 2 after
                // a reload, and which one a thread sees depends on timing.
                int32_t size = 0;
                if (info) {
                    EXPECT_EQ(info->get_WordSize(&size), S_OK);
                }
            }
        });
    // The threads use the latch by reference, so they must finish before it goes out of scope;
    // destroying a thread that was not joined would also end the process.
    for (std::thread& thread : threads) thread.join();
}

// The configuration-file component attaches a product's structures from the embedded
// database: the items at their locations give their addresses, and the fault table, which
// the file's tree lacks, gets name table 37.
TEST_F(MetadataComponent, AttachesTheStructuresOfAnEmbeddedProduct) {
    com::Ptr<IQzSymbolicTree> tree = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
    com::Ptr<IQzSymbolicInit> configFile = com::create<IQzSymbolicInit>("Halvard.ConfigFile");
    // Creates an item in the configuration file and a node for it in the tree, and returns both:
    // the item to set its name table, the node to link it in.
    const auto node = [&](const char16_t* name, tagQzSymbolicType type) {
        com::Ptr<IQzSymbolicData> item;
        EXPECT_EQ(configFile->CreateNewSymbolicData(com::Bstr(name), type, item.put()), S_OK);
        com::Ptr<IQzTreeNode> made;
        EXPECT_EQ(tree->CreateNode(item, made.put()), S_OK);
        return std::pair{item, made};
    };
    // The structures' locations in the database begin with this name, as in ConfigFile.AUD_TRL, so
    // the root must carry it for them to be found.
    auto [rootItem, root] = node(u"ConfigFile", tagQzSymbolicType::SymGrouping);
    for (const char16_t* name : {u"AUD_TRL", u"DAT_PLAT"}) {
        auto [item, child] = node(name, tagQzSymbolicType::SymArray);
        // The tables differ, 21 for AUD_TRL and 22 for DAT_PLAT, so the result shows which item
        // each attached structure was matched with.
        item->put_NameTableName(name[0] == u'A' ? 21 : 22);
        ASSERT_EQ(root->InsertNode(child, tagQzInsertLocation::Child), S_OK);
    }
    ASSERT_EQ(tree->AddToTree(root), S_OK);

    // The last argument picks one product and phase. The description after it is fetched only if
    // the check fails, because the macro evaluates streamed text only then.
    ASSERT_EQ(configFile.as<IQzSymbolicInit2>()->AttachStructures(
                  tree, nullptr, com::Bstr("@name='TWF' and @phase='PHASE4'")),
              S_OK)
        << testsupport::takeThreadError().description;
    com::Ptr<IQzTreeNode> group, child;
    ASSERT_EQ(tree->GetDataByName(com::Bstr("DataStructures"), group.put()), S_OK);
    std::vector<std::pair<std::string, int32_t>> attached;
    // A group without children leaves the pointer null, so the loop does not run and the
    // comparison at the end reports an empty list.
    for (group->get_FirstChild(child.put()); child;) {
        com::Ptr<IDispatch> data;
        child->get_Data(data.put());
        com::Ptr<IQzSymbolicData> item = data.as<IQzSymbolicData>();
        com::Bstr name;
        int32_t table = 0;
        item->get_Name(name.out());
        item->get_NameTableName(&table);
        attached.emplace_back(name.ansi(), table);
        // A new pointer on each pass starts out null, so when there is no further sibling child
        // becomes null and the walk ends.
        com::Ptr<IQzTreeNode> next;
        child->get_Next(next.put());
        child = next;
    }
    // The last structure first, its bit mapping before its definition.
    EXPECT_EQ(
        attached,
        (std::vector<std::pair<std::string, int32_t>>{
            {"FAULT_STATUS", 37}, {"Fault_Data_Table", 37}, {"AUD_TRL", 21}, {"DAT_PLAT", 22}}));
}

}  // namespace
}  // namespace metadata::test
