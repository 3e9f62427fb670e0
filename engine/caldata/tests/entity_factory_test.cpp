// The entity factory's choice of class, the name search's shortcut, and dynamic types: made
// from the module's descriptor once per server, or falling back to a plain addressable entity.
#include <utility>
#include <vector>

#include "ambrel_fixtures.h"
#include "image/bin_image.h"
#include "image/harnix.h"
#include "kernel/dictionary.h"
#include "kernel_testsupport/message_recorder.h"
#include "module_double/module_double.h"
#include "name_search.h"

namespace caldata::test {
namespace {

using kernel::testsupport::MessageRecorder;
using kernel::testsupport::SeenMessage;

// Checks which entity a server makes for a symbolic item, and what it makes when the item's layout
// must first be read from a module. Most tests build a symbolic tree, hand it with an optional
// harnix to a server, and then look an entity up by name or follow child links, since that is when
// entities are made. The fixture takes its base as a parameter, so the same helpers serve tests
// with and without a module double. Setup keeps one order: configuration, harnix, tree. Tests that
// read posted messages create their recorder before the lookup that posts.
template <class Base>
class FactoryTest : public Base {
  protected:
    // The server over `tree`, configured by the client.
    com::Ptr<IQzAmbrel> serverOver(IQzSymbolicTree* tree, IQzHarnix* harnix = nullptr,
                                   const std::string& level = "Wend45") {
        // The base class depends on the template parameter, so a bare newServer() would not be
        // looked up in it and would not compile. The qualified name solves that here, as this->
        // does for item in dynamicItem.
        com::Ptr<IQzAmbrel> server = AmbrelTest::newServer();
        EXPECT_EQ(server->put_Configuration(
                      com::Bstr("<Wend_Level>" + level + "</Wend_Level>")),
                  S_OK);
        // Without a harnix the property is left alone rather than put to null, which is how a test
        // gets a server that has no module or image to read from.
        if (harnix) {
            EXPECT_EQ(server->put_Harnix(harnix), S_OK);
        }
        EXPECT_EQ(server->put_SymbolicTree(tree), S_OK);
        return server;
    }
    // The null reference makes the name count from the root. A failure is recorded with the name
    // and the test goes on, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    static com::Ptr<IQzCalEntity> lookUp(IQzAmbrel* server, const char* name) {
        com::Ptr<IQzCalEntity> out;
        EXPECT_EQ(server->GetEntityByName(nullptr, com::Bstr(name), out.put()), S_OK) << name;
        return out;
    }
    static tagQzSymbolicType typeOf(IQzCalEntity* entity) {
        tagQzSymbolicType type{};
        EXPECT_EQ(entity->get_EntityType(&type), S_OK);
        return type;
    }
    // A structure laid out by a module descriptor.
    com::Ptr<IQzSymbolicData> dynamicItem(const char* name, int32_t id) {
        // The item is declared a structure, which is also the type the plain fallback reports. A
        // test that wants to prove a descriptor was used therefore needs one that names another
        // type, such as Integer.
        com::Ptr<IQzSymbolicData> data = this->item(name, tagQzSymbolicType::SymStructure);
        EXPECT_EQ(data->put_ConfigFileType(18), S_OK);
        // Tests pass -1 for an item that has no identifier of its own.
        EXPECT_EQ(data->put_ID(id), S_OK);
        return data;
    }
};
using CaldataFactory = FactoryTest<AmbrelTest>;

TEST_F(CaldataFactory, TheSymbolicTypeChoosesTheEntity) {
    com::Ptr<IQzSymbolicTree> tree = newTree();
    // A node without an item counts as a grouping.
    com::Ptr<IQzTreeNode> bare = com::create<IQzTreeNode>("Halvard.TreeNode");
    com::Ptr<IQzTreeNode> top;
    ASSERT_EQ(tree->GetDataByName(nullptr, top.put()), S_OK);
    // The bare node goes in before the named items and stays the first child. The end of the test
    // reaches it that way, as it has no item to carry a name.
    ASSERT_EQ(top->InsertNode(bare, tagQzInsertLocation::Child), S_OK);
    add(tree, nullptr, "Dyn", tagQzSymbolicType::SymDynamic);
    add(tree, nullptr, "Str", tagQzSymbolicType::SymStructure);
    add(tree, nullptr, "Int", tagQzSymbolicType::SymInteger);
    com::Ptr<IQzAmbrel> server = serverOver(tree);
    struct Case {
        const char* name;
        tagQzSymbolicType type;
    } cases[] = {{"Dyn", tagQzSymbolicType::SymDynamic},
                 {"Str", tagQzSymbolicType::SymStructure},
                 {"Int", tagQzSymbolicType::SymInteger}};
    for (const Case& c : cases) EXPECT_EQ(typeOf(lookUp(server, c.name)), c.type) << c.name;
    // Structures (as data and code blocks and unknown items) have a place in memory.
    EXPECT_TRUE(lookUp(server, "Str").as<IQzCalAddressableEntity>());
    // An item declared SymDynamic is not the same as one from dynamicItem: the latter is a
    // structure, and is addressable even when its descriptor cannot be read.
    EXPECT_FALSE(lookUp(server, "Dyn").as<IQzCalAddressableEntity>());
    com::Ptr<IQzCalEntity> root;
    ASSERT_EQ(server->get_RootEntity(root.put()), S_OK);
    com::Ptr<IQzTreeNode> first;
    ASSERT_EQ(asNode(root)->get_FirstChild(first.put()), S_OK);
    EXPECT_EQ(typeOf(asEntity(first)), tagQzSymbolicType::SymGrouping);
}

TEST_F(CaldataFactory, OnlyAParentOfFiveOrMoreChildrenIsCachedOnAMiss) {
    com::Ptr<IQzSymbolicTree> tree = newTree();
    com::Ptr<IQzTreeNode> four = add(tree, nullptr, "Four");
    com::Ptr<IQzTreeNode> five = add(tree, nullptr, "Five");
    for (const char* name : {"a", "b", "c", "d"}) add(tree, four, name);
    for (const char* name : {"a", "b", "c", "d", "e"}) add(tree, five, name);
    CNameSearchMgr search;
    EXPECT_FALSE(search.FindChild(u"Four", four, u"x"));
    // Four children are below the threshold of five, so the miss leaves nothing cached. The same
    // miss below the parent with five brings the count to 1.
    EXPECT_EQ(search.cachedParents(), 0u);
    EXPECT_FALSE(search.FindChild(u"Five", five, u"x"));
    EXPECT_EQ(search.cachedParents(), 1u);
    // Found in the set, by code unit: a name differing in case is another name.
    com::Ptr<IQzTreeNode> e = search.FindChild(u"Five", five, u"e");
    ASSERT_TRUE(e);
    EXPECT_EQ(CNameSearchMgr::getName(e), u"e");
    // The case rule must hold on both paths: here in the cached set of Five, and on the next line
    // below Four, which has no set.
    EXPECT_FALSE(search.FindChild(u"Five", five, u"E"));
    EXPECT_FALSE(search.FindChild(u"Four", four, u"D"));
    EXPECT_TRUE(search.FindChild(u"Four", four, u"d"));
    // Two hits and two misses later the count is unchanged: the set of Five is reused, and Four
    // still gets none.
    EXPECT_EQ(search.cachedParents(), 1u);
}

TEST_F(CaldataFactory, AnUnresolvableDynamicTypeIsPostedAndStillMade) {
    auto image = com::create<IQzBinImage>("Halvard.QzCalBinImage");
    ASSERT_EQ(image->AddNewImage(0x100, 16), S_OK);
    auto harnix = com::create<IQzHarnix>("Halvard.QzHarnix");
    ASSERT_EQ(harnix->put_DataSource(image.as<IDispatch>().get()), S_OK);
    // Without an identifier; on an image, whose data access cannot read by identifier.
    struct Case {
        int32_t id;
        IQzHarnix* harnix;
    } cases[] = {{-1, nullptr}, {0x123, harnix.get()}};
    // Recorder, tree and server are made anew for each case, so the message of the first case
    // cannot pass for that of the second.
    for (const Case& c : cases) {
        MessageRecorder messages;
        com::Ptr<IQzSymbolicTree> tree = newTree();
        add(tree, nullptr, dynamicItem("Dyn", c.id));
        com::Ptr<IQzAmbrel> server = serverOver(tree, c.harnix);
        // The group is put on the server before the lookup, because the message posted while the
        // entity is made is expected to carry it.
        ASSERT_EQ(server.as<IQzAssignMsgGroup>()->put_Group(9), S_OK);
        com::Ptr<IQzCalEntity> made = lookUp(server, "Dyn");
        EXPECT_EQ(typeOf(made), tagQzSymbolicType::SymStructure);
        EXPECT_TRUE(made.as<IQzCalAddressableEntity>());
        const auto seen = messagesWith(messages, MSG_DIAG_OFFSETERROR);
        const SeenMessage* posted = &seen.front();
        EXPECT_EQ(posted->text, "Unable to resolve dynamic type entity.");
        EXPECT_EQ(posted->group, 9);
        EXPECT_EQ(posted->originator, 5);
        EXPECT_EQ(posted->severity, MSGSEV_ERROR);
        EXPECT_EQ(posted->signature, "CEntityFactory::CreateEntity");
    }
}

// Fixture for the tests in which a module double answers the reads that name a descriptor.
class CaldataDynamicType : public FactoryTest<AmbrelOnModuleTest> {};

TEST_F(CaldataDynamicType, TheModulesDescriptorIsFetchedOnceAndBecomesTheEntitysOwnNode) {
    constexpr int16_t kDescriptor = 0x0B0B;  // the same bytes in either order
    moduledouble::ModuleDouble module(moduledouble::Link::J1939, true);
    // The identifier leads to the descriptor in two steps: 0x123 is the parameter of two bytes at
    // 0x1000, and the bytes there, 0B 0B, are the number under which the descriptor is added
    // below.
    module.addParameter(0x123, 0x1000, 2);
    module.setMemory(0x1000, {0x0B, 0x0B});
    // The answer has no terminating zero; the prefix undeclared without "xsi:" removed.
    module.addDescriptor(kDescriptor,
                         "<data_type xsi:nil=\"false\" type=\"Integer\">"
                         "<data_length>2</data_length></data_type>");
    auto harnix = com::create<IQzHarnix>("Halvard.QzHarnix");
    ASSERT_EQ(harnix->put_DataSource(module.device().as<IDispatch>().get()), S_OK);

    com::Ptr<IQzSymbolicTree> tree = newTree();
    com::Ptr<IQzSymbolicData> data = dynamicItem("Dyn", 0x123);
    // The comment and the dictionary entry are put on the tree's item only so that the end of the
    // test can see them carried over to the item made from the descriptor.
    ASSERT_EQ(data->put_Comment(com::Bstr("module laid out")), S_OK);
    com::Variant key("legacy_style"), value(int32_t(1));
    ASSERT_EQ(data.as<IQzDictionary>()->put_Item(key.ptr(), value.ptr()), S_OK);
    add(tree, nullptr, data.get());
    com::Ptr<IQzAmbrel> server = newServer();
    ASSERT_EQ(server->put_Configuration(com::Bstr("<Wend_Level>Wend45</Wend_Level>")), S_OK);
    ASSERT_EQ(server->put_Harnix(harnix), S_OK);
    ASSERT_EQ(server->put_SymbolicTree(tree), S_OK);

    com::Ptr<IQzCalEntity> first = lookUp(server, "Dyn");
    // The second lookup is what gives the count below its meaning: two entities are asked for, yet
    // the module may be asked for the descriptor only once.
    com::Ptr<IQzCalEntity> second = lookUp(server, "Dyn");
    ASSERT_TRUE(first && second);
    // The tree's item says structure, so Integer can only have come from the descriptor.
    EXPECT_EQ(typeOf(first), tagQzSymbolicType::SymInteger);
    int operations = 0;
    for (const moduledouble::Call& call : module.calls())
        if (call.instruction == VORN_EXECUTE_OPERATION) {
            ++operations;
            EXPECT_EQ(call.address, 7u);
            // The operation carries the descriptor's number, the same two bytes the parameter's
            // memory held.
            EXPECT_EQ(call.data, (std::vector<uint8_t>{0x0B, 0x0B}));
        }
    EXPECT_EQ(operations, 1);

    com::Ptr<IDispatch> made;
    ASSERT_EQ(asNode(first)->get_Data(made.put()), S_OK);
    auto madeItem = made.as<IQzSymbolicData>();
    ASSERT_TRUE(madeItem);
    // The entity's node holds an item of its own, not the one in the tree. The checks that follow
    // show what it takes over (identifier, comment, dictionary entries) and what it does not: the
    // file type 18 becomes 255.
    EXPECT_FALSE(com::sameObject(madeItem, data));
    uint8_t fileType = 0;
    int32_t id = 0;
    com::Bstr comment;
    ASSERT_EQ(madeItem->get_ConfigFileType(&fileType), S_OK);
    ASSERT_EQ(madeItem->get_ID(&id), S_OK);
    ASSERT_EQ(madeItem->get_Comment(comment.out()), S_OK);
    EXPECT_EQ(fileType, 255);
    EXPECT_EQ(id, 0x123);
    EXPECT_EQ(comment.ansi(), "module laid out");
    auto dictionary = madeItem.as<IQzDictionary>();
    com::Variant copied, dynamic;
    com::Variant dynamicKey("IsDynamicType");
    ASSERT_EQ(dictionary->get_Item(key.ptr(), copied.out()), S_OK);
    ASSERT_EQ(dictionary->get_Item(dynamicKey.ptr(), dynamic.out()), S_OK);
    EXPECT_EQ(copied.get().lVal, 1);
    // This entry was never put on the tree's item, so it is added when the new item is made.
    EXPECT_EQ(dynamic.get().lVal, -1);
    // The new node stands where the item's node stands: its parent is the tree's root.
    com::Ptr<IQzTreeNode> parent;
    ASSERT_EQ(asNode(first)->get_Parent(parent.put()), S_OK);
    EXPECT_EQ(nameOf(asEntity(parent), true), "");
}

// An array whose elements the module lays out: the array's own bytes name the element's
// descriptor after the element count (0x0C0C, the same bytes in either order). Without those bytes, the element has no descriptor and
// is made plain, with message 7.
TEST_F(CaldataDynamicType, AnArraysRawDataNamesItsElementsDescriptor) {
    moduledouble::ModuleDouble module(moduledouble::Link::J1939, true);
    module.addParameter(0x124, 0x1000, 6);
    // The first two bytes are the element count, the next two, 0C 0C, name the descriptor, and AA
    // BB make up the rest of the six.
    module.setMemory(0x1000, {0x02, 0x00, 0x0C, 0x0C, 0xAA, 0xBB});
    module.addParameter(0x125, 0x1100, 2);
    // This array has its count and nothing after it, so there is no descriptor number to read.
    module.setMemory(0x1100, {0x02, 0x00});
    module.addDescriptor(0x0C0C, "<data_type type=\"Integer\"><data_length>4</data_length>"
                                 "</data_type>");
    auto harnix = com::create<IQzHarnix>("Halvard.QzHarnix");
    ASSERT_EQ(harnix->put_DataSource(module.device().as<IDispatch>().get()), S_OK);
    com::Ptr<IQzSymbolicTree> tree = newTree();
    for (const auto& [name, id] : {std::pair{"Described", 0x124}, std::pair{"Short", 0x125}}) {
        com::Ptr<IQzSymbolicData> array = item(name, tagQzSymbolicType::SymArray);
        ASSERT_EQ(array->put_ID(id), S_OK);
        ASSERT_EQ(array->put_ConfigFileType(13), S_OK);
        // The inner add returns the array's node, and the outer one puts the element below it.
        // With -1 the element has no identifier, so its descriptor can be found only through the
        // array's bytes.
        add(tree, add(tree, nullptr, array.get()).get(), dynamicItem("element", -1).get());
    }
    com::Ptr<IQzAmbrel> server = serverOver(tree, harnix.get());
    ASSERT_EQ(server.as<IQzAssignMsgGroup>()->put_Group(4), S_OK);

    // The element is reached as the array's first child, and following that link is what makes it.
    // The recorder below is therefore created before the first call.
    const auto element = [&](const char* name) {
        com::Ptr<IQzTreeNode> child;
        EXPECT_EQ(asNode(lookUp(server, name))->get_FirstChild(child.put()), S_OK);
        return asEntity(child.get());
    };
    MessageRecorder messages;
    com::Ptr<IQzCalEntity> described = element("Described");
    ASSERT_TRUE(described);
    EXPECT_EQ(typeOf(described), tagQzSymbolicType::SymInteger);
    int32_t size = 0;
    ASSERT_EQ(described.as<IQzCalAddressableEntity>()->get_Size(&size), S_OK);
    // The size is the descriptor's data_length; the element's own item was given none.
    EXPECT_EQ(size, 4);

    com::Ptr<IQzCalEntity> plain = element("Short");
    ASSERT_TRUE(plain);
    EXPECT_EQ(typeOf(plain), tagQzSymbolicType::SymStructure);
    EXPECT_EQ(messagesWith(messages, MSG_DIAG_OFFSETERROR).front().text,
              "Unable to resolve dynamic type entity.");
}

// Only an array read by its own identifier, in no container, gives its bytes without first
// asking its size, which needs the element being made. Everywhere else, and where the module
// does not answer, the element is made without a descriptor, as the factory makes one whose
// descriptor it cannot read, and stays reachable.
TEST_F(CaldataDynamicType, AnArraysElementIsMadeWhereverTheArrayLies) {
    enum Container { None, Structure, Array };
    struct Case {
        const char* label;
        moduledouble::Link link;
        bool secured;
        const char* level;
        // An address other than 0 is an explicit one. Only the first case has it, and it is the
        // address at which the parameter lies as well.
        int32_t address;
        Container container;
        bool answers;
    } cases[] = {
        {"explicit address", moduledouble::Link::J1939, true, "Wend45", 0x1000, None, true},
        {"3.8 module", moduledouble::Link::J1939, false, "Wend38", 0, None, true},
        {"2.0 module", moduledouble::Link::J1939, false, "Wend2", 0, None, true},
        {"J1708 device", moduledouble::Link::J1708, false, "Wend2", 0, None, true},
        {"in a structure", moduledouble::Link::J1939, true, "Wend45", 0, Structure, true},
        {"in an array", moduledouble::Link::J1939, true, "Wend45", 0, Array, true},
        {"module silent", moduledouble::Link::J1939, true, "Wend45", 0, None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        moduledouble::ModuleDouble module(c.link, c.secured);
        module.addParameter(0x124, 0x1000, 6);
        module.setMemory(0x1000, {0x02, 0x00, 0x0C, 0x0C, 0xAA, 0xBB});
        auto harnix = com::create<IQzHarnix>("Halvard.QzHarnix");
        ASSERT_EQ(harnix->put_DataSource(module.device().as<IDispatch>().get()), S_OK);
        com::Ptr<IQzSymbolicTree> tree = newTree();
        com::Ptr<IQzTreeNode> above;
        std::string path = "Arr";
        if (c.container != None) {
            com::Ptr<IQzSymbolicData> outer =
                item("Outer", c.container == Structure ? tagQzSymbolicType::SymStructure
                                                       : tagQzSymbolicType::SymArray);
            // With a container, the container takes the identifier and the size of six bytes, and
            // the array inside gets -1, so the array can be read only through what surrounds it.
            ASSERT_EQ(outer->put_ID(0x124), S_OK);
            ASSERT_EQ(outer->put_Size(com::Variant(int32_t(6)).get()), S_OK);
            above = add(tree, nullptr, outer.get());
            path = "Outer";
        }
        com::Ptr<IQzSymbolicData> array = item("Arr", tagQzSymbolicType::SymArray);
        ASSERT_EQ(array->put_ID(c.container == None ? 0x124 : -1), S_OK);
        ASSERT_EQ(array->put_Address(com::Variant(c.address).get()), S_OK);
        ASSERT_EQ(array->put_ConfigFileType(13), S_OK);
        add(tree, add(tree, above.get(), array.get()).get(), dynamicItem("element", -1).get());
        com::Ptr<IQzAmbrel> server = serverOver(tree, harnix.get(), c.level);

        com::Ptr<IQzCalEntity> arr;
        ASSERT_EQ(server->GetEntityByName(nullptr, com::Bstr(path), arr.put()), S_OK);
        // The path then names the container, so the array is one step further down, as its first
        // child.
        if (c.container != None) {
            com::Ptr<IQzTreeNode> inner;
            ASSERT_EQ(asNode(arr)->get_FirstChild(inner.put()), S_OK);
            arr = asEntity(inner.get());
        }
        // The failure is scripted after the array's entity exists and before its first child is
        // asked for, so that it meets the making of the element and not the lookup.
        if (!c.answers) module.script(moduledouble::Outcome{E_FAIL, 24, REQUEST_FAIL});
        com::Ptr<IQzTreeNode> child;
        ASSERT_EQ(asNode(arr)->get_FirstChild(child.put()), S_OK);
        ASSERT_TRUE(child);
        EXPECT_EQ(typeOf(asEntity(child.get())), tagQzSymbolicType::SymStructure);
        com::Ptr<IQzTreeNode> again;
        ASSERT_EQ(asNode(arr)->get_FirstChild(again.put()), S_OK);
        // The first answer is still held, so the link to it is alive and asking again must give
        // the same object, even for an element made without a descriptor.
        EXPECT_EQ(again.get(), child.get());
    }
}

}  // namespace
}  // namespace caldata::test
