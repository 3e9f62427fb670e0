// SymbolicTree as a component: creating and attaching nodes, the teardown at the last release
// (held nodes survive unlinked, nothing else stays alive, a failure is logged), late-bound
// calls, and the registration of both classes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "com/module.h"
#include "com/stream.h"
#include "com/variant.h"
#include "kernel/logger.h"
#include "symtree_fixtures.h"
#include "testsupport/components.h"
#include "testsupport/build_paths.h"
#include "win/library.h"

namespace symtree::test {
namespace {

// Exercises the symbolic tree component purely through COM: trees and nodes come from the registry
// by ProgID, and the library itself is loaded here just to ask whether it still has objects alive.
// The lifecycle tests build a small tree in an inner scope, let the scope's end release it, then
// check links, item counts and the library's idle state from outside. Those checks share
// process-wide state, so a reference kept too long by one step shows up in a later one. The
// registration tests use an install root of their own instead, so what is registered there is
// decided by each test.
std::string arboltLibrary() { return (testsupport::buildLibraryDir() / "libarbolt.so").string(); }

class LifecycleTest : public SymtreeTest {
  protected:
    // Whether libarbolt has no object alive (its DllCanUnloadNow).
    static bool arboltIdle() {
        // The load and the free below are a pair, so asking the question leaves the library's load
        // count as it was. A failed load or a missing export leaves canUnload null, and the answer
        // is then false rather than a crash.
        win::ModuleHandle module = win::loadLibrary(arboltLibrary());
        EXPECT_NE(module, nullptr);
        auto canUnload = reinterpret_cast<DllCanUnloadNowFunction>(
            win::getProcAddress(module, "DllCanUnloadNow"));
        const bool idle = canUnload && canUnload() == S_OK;
        win::freeLibrary(module);
        return idle;
    }
};

TEST_F(LifecycleTest, CreateNodeWithoutAnItemGivesNoNode) {
    com::Ptr<IQzSymbolicTree> tree = newTree();
    com::Ptr<IQzTreeNode> other = newNode();
    IQzTreeNode* node = other;  // not a reference: the call must only overwrite it
    // A null item is not an error: the call answers S_OK with a null node. Because node starts as
    // a real address, the null seen below proves that the call wrote its out parameter.
    EXPECT_EQ(tree->CreateNode(nullptr, &node), S_OK);
    EXPECT_EQ(node, nullptr);
}

TEST_F(LifecycleTest, AddToTreePutsTheLatestFirst) {
    com::Ptr<IQzSymbolicTree> tree = newTree();
    // Each new node goes in front of the earlier ones: after A, B and C the root's children read
    // C, B, A. That is why Previous is null for each node right after it is added.
    for (auto name : {u"A", u"B", u"C"}) {
        com::Ptr<IQzTreeNode> node = itemNode(tree, name);
        ASSERT_EQ(tree->AddToTree(node), S_OK);
        EXPECT_EQ(previousOf(node), nullptr);
    }
    com::Ptr<IQzTreeNode> root;
    // A null name asks for the root, which is how these tests get hold of it.
    ASSERT_EQ(tree->GetDataByName(nullptr, root.put()), S_OK);
    EXPECT_EQ(childNames(root), "C,B,A");
    EXPECT_EQ(parentOf(firstChildOf(root)), root);
}

TEST_F(LifecycleTest, ReleasedTreeLeavesHeldNodesAliveAndUnlinked) {
    // The counter covers the whole process, so the checks compare against this starting value
    // instead of zero.
    const int32_t itemsBefore = TestItem::alive();
    com::Ptr<IQzTreeNode> held;
    {
        // Locals die in reverse order: file, then root, then tree. The tree's release is therefore
        // the last of the three, and held, declared outside, is the one node still referenced by
        // the test when the teardown runs.
        com::Ptr<IQzSymbolicTree> tree = newTree();
        com::Ptr<IQzTreeNode> root;
        ASSERT_EQ(tree->GetDataByName(nullptr, root.put()), S_OK);
        auto file = addChild(tree, root, u"ConfigFile");
        addChild(tree, file, u"Before");
        held = addChild(tree, file, u"Held");
        addChild(tree, held, u"Below");
        addChild(tree, file, u"After");
        addChild(tree, root, u"Other");
        // Six items for ConfigFile, Before, Held, Below, After and Other. The root carries none,
        // so it adds nothing to the count.
        EXPECT_EQ(TestItem::alive(), itemsBefore + 6);
    }
    EXPECT_EQ(parentOf(held), nullptr);
    EXPECT_EQ(previousOf(held), nullptr);
    EXPECT_EQ(nextOf(held), nullptr);
    EXPECT_EQ(firstChildOf(held), nullptr);  // its child was detached before it
    EXPECT_EQ(nameOf(held), "Held");         // the item stays with the node
    // Five of the six items went with their nodes. The sixth is Held's, kept alive by the
    // reference in held.
    EXPECT_EQ(TestItem::alive(), itemsBefore + 1);
    // The held node is an object of libarbolt, so the library must refuse to unload although its
    // tree is gone.
    EXPECT_FALSE(arboltIdle());

    held.reset();
    EXPECT_EQ(TestItem::alive(), itemsBefore);
    EXPECT_TRUE(arboltIdle());
}

TEST_F(LifecycleTest, AFailingTeardownIsLoggedAndTheReleaseStillEnds) {
    com::Ptr<IQzLogManager> settings;
    ASSERT_EQ(com::createInstance("Halvard.Logger", settings), S_OK);
    com::Ptr<IStream> log = com::makeMemoryStream();
    // Level, category and stream are set before logging is switched on, and all of it before the
    // tree exists, so the teardown's record finds its destination ready.
    settings->put_Level(QzLowLevel);
    settings->put_Categories(int32_t(QzLogStructures));
    settings->SetStream(log);
    settings->put_Enabled(1);
    {
        com::Ptr<IQzSymbolicTree> tree = newTree();
        // The foreign node accepts being linked and refuses DetachNode alone, so AddToTree
        // succeeds and the failure first appears when the tree is released at the end of this
        // scope.
        ASSERT_EQ(tree->AddToTree(com::make<FailingNode>(FailingNode::Fails::DetachNode)), S_OK);
    }
    // Logging is switched off and the stream taken away before the text is read, so no further
    // record lands in it meanwhile.
    settings->put_Enabled(0);
    settings->SetStream(nullptr);

    // Writing left the stream position behind the record; without going back to the start, the
    // read would begin after it.
    ASSERT_EQ(log->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
    std::string text(4096, '\0');
    uint32_t read = 0;
    ASSERT_EQ(log->Read(text.data(), uint32_t(text.size()), &read), S_OK);
    text.resize(read);
    EXPECT_NE(text.find("<text>CSymbolicTreeComponent::FinalRelease COM exception</text>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<file>symbolic_tree_component.cpp</file>"), std::string::npos);
    EXPECT_NE(text.find("<level>QzLowLevel</level>"), std::string::npos);
    EXPECT_NE(text.find("<category>QzLogStructures</category>"), std::string::npos);
    // The inner search finds the first <msg>, the outer one starts a character later, so npos
    // means there is no second. With no <msg> at all, npos + 1 wraps to 0 and the result is npos
    // too, hence the checks for the text itself come first.
    EXPECT_EQ(text.find("<msg>", text.find("<msg>") + 1), std::string::npos);  // one record
    // A teardown that failed must still have let go of the tree's own objects.
    EXPECT_TRUE(arboltIdle());
}

// Late-bound callers reach the methods by name; node results come back through by-ref
// arguments.
TEST_F(LifecycleTest, LateBoundCallsFindNodes) {
    com::Ptr<IQzSymbolicTree> tree = newTree();
    ASSERT_EQ(tree->AddToTree(itemNode(tree, u"Engine", 0x10000001)), S_OK);
    com::Ptr<IDispatch> dispatch = tree.as<IDispatch>();
    // The method is asked for in lower case on purpose: names resolve without regard to case.
    LPOLESTR name = const_cast<LPOLESTR>(u"getdatabyname");
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LCID_ENGLISH_US, &id), S_OK);
    EXPECT_EQ(id, 300);

    IDispatch* found = nullptr;
    VARIANT args[2];
    // For GetDataByName(name, out) the name thus sits in args[1] and the out pointer in args[0].
    args[1].vt = VT_BSTR;  // arguments run backwards
    com::Bstr engineName(u"ENGINE");
    // The VARIANT just borrows the string. engineName stays its owner and must outlive the Invoke
    // call.
    args[1].bstrVal = engineName;
    args[0].vt = VT_BYREF | VT_DISPATCH;
    args[0].ppdispVal = &found;
    DISPPARAMS params{args, nullptr, 2, 0};
    ASSERT_EQ(dispatch->Invoke(id, IID_NULL, LCID_ENGLISH_US, DISPATCH_METHOD, &params, nullptr,
                               nullptr, nullptr),
              S_OK);
    // Invoke left a counted reference in found; adopt takes it over without adding another, so it
    // is released once.
    com::Ptr<IQzTreeNode> node = com::Ptr<IDispatch>::adopt(found).as<IQzTreeNode>();
    EXPECT_EQ(nameOf(node), "Engine");

    com::Ptr<IDispatch> nodeDispatch = node.as<IDispatch>();
    com::Variant count;
    name = const_cast<LPOLESTR>(u"SiblingCount");
    ASSERT_EQ(nodeDispatch->GetIDsOfNames(IID_NULL, &name, 1, LCID_ENGLISH_US, &id), S_OK);
    EXPECT_EQ(id, 209);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(nodeDispatch->Invoke(id, IID_NULL, LCID_ENGLISH_US, DISPATCH_PROPERTYGET, &none,
                                   count.ptr(), nullptr, nullptr),
              S_OK);
    // Engine is the single node below the root, so a count that starts at the node itself is 1.
    EXPECT_EQ(count.get().lVal, 1);
}

// Registration into an install root of the test's own.
class RegistrationTest : public ::testing::Test {
  protected:
    static std::string value(const std::string& key, const std::string& name = "") {
        return testsupport::classesRootValue(key, name);
    }
    static bool exists(const std::string& key) { return testsupport::classesRootKeyExists(key); }

    // gtest builds a fixture object for each test, so a test has its own root and must register
    // what it needs.
    testsupport::TempRoot root_{"symtree-registration"};
};

TEST_F(RegistrationTest, WritesBothProgIdsAndClassKeysAndRemovesThem) {
    struct Class {
        std::string progId, description, clsid;
    };
    const Class classes[] = {
        {"Halvard.SymbolicTree", "SymbolicTree Class", "{191B0EFB-CA5A-11D5-A0F6-0004AC9631B0}"},
        {"Halvard.TreeNode", "TreeNode Class", "{191B0EFE-CA5A-11D5-A0F6-0004AC9631B0}"},
    };
    ASSERT_EQ(testsupport::registerComponent(arboltLibrary()), S_OK);
    for (const Class& c : classes) {
        SCOPED_TRACE(c.progId);
        const std::string key = "CLSID\\" + c.clsid;
        // The versioned ProgID and the plain one both lead to the same class: Halvard.TreeNode.1
        // and Halvard.TreeNode carry the same CLSID, and CurVer points from the plain name to the
        // versioned one.
        EXPECT_EQ(value(c.progId + ".1"), c.description);
        EXPECT_EQ(value(c.progId + ".1\\CLSID"), c.clsid);
        EXPECT_EQ(value(c.progId), c.description);
        EXPECT_EQ(value(c.progId + "\\CLSID"), c.clsid);
        EXPECT_EQ(value(c.progId + "\\CurVer"), c.progId + ".1");
        EXPECT_EQ(value(key), c.description);
        EXPECT_EQ(value(key + "\\ProgID"), c.progId + ".1");
        EXPECT_EQ(value(key + "\\VersionIndependentProgID"), c.progId);
        EXPECT_TRUE(exists(key + "\\Programmable"));
        // The stored path is compared with the canonical one, so it must be absolute and free of
        // symbolic links.
        EXPECT_EQ(std::filesystem::path(value(key + "\\InprocServer32")),
                  std::filesystem::canonical(arboltLibrary()));
        EXPECT_EQ(value(key + "\\InprocServer32", "ThreadingModel"), "Both");
        EXPECT_EQ(value(key + "\\TypeLib"), "{2A4039EA-CD63-11D5-A0F6-0004AC9631B0}");
    }

    ASSERT_EQ(testsupport::unregisterComponent(arboltLibrary()), S_OK);
    for (const Class& c : classes) {
        EXPECT_FALSE(exists("CLSID\\" + c.clsid));
        EXPECT_FALSE(exists(c.progId));
        EXPECT_FALSE(exists(c.progId + ".1"));
    }
    // Unregistering takes away the component's own subkeys but must leave the shared parent key,
    // which other classes use too.
    EXPECT_TRUE(exists("CLSID"));
}

// Only Arbolt is registered here: a tree cannot be made without its logger.
TEST_F(RegistrationTest, WithoutTheLoggerNoTreeIsMade) {
    ASSERT_EQ(testsupport::registerComponent(arboltLibrary()), S_OK);
    com::Ptr<IQzSymbolicTree> tree;
    // The tree's own ProgID was registered just above, so the unresolved class string belongs to
    // the logger looked up while the tree is being made.
    EXPECT_EQ(com::createInstance("Halvard.SymbolicTree", tree), CO_E_CLASSSTRING);
    EXPECT_EQ(tree, nullptr);
}

}  // namespace
}  // namespace symtree::test
