// SymbolicTree lookups by name, dotted path and identifier over one filled tree: case rules,
// pre-order precedence, one level per path segment, identifier regions, and the exact error
// texts with their chain hops. A node found is named by its item's identifier.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "symtree_fixtures.h"

namespace symtree::test {
namespace {

// root
// ├─ ConfigFile                 -1
// │   ├─ Engine                 0x10000001
// │   │   ├─ Speed              0x10000010   (deeper, earlier branch)
// │   │   ├─ Op                 0x20000005
// │   │   │   └─ Deep           0x20000006
// │   │   └─ Late               0x20010002   (class 0x2001, not a direct child)
// │   ├─ Speed                  0x10000002
// │   ├─ Fan                    0x20010001
// │   └─ Zero                   0
// ├─ ConfigGroups               -1
// │   └─ G1                     0x30000001
// │       └─ GDeep              0x30000002
// ├─ Dup                        0x00000101   (no children)
// ├─ Dup                        0x00000102
// │   └─ K                      0x00000103
// ├─ speed                      0x4FFFFFFF   (later branch, nearer the root)
// └─ Ärger                      0x00000104
class LookupTest : public SymtreeTest {
  protected:
    // Fills the tree drawn above. addChild appends at the end, so the order of these calls is the
    // sibling order, and the lookups that take the first match depend on it. Nodes without an
    // explicit identifier get the default -1. Moving a line here can change which Speed or Dup a
    // test finds.
    LookupTest() {
        com::Ptr<IQzTreeNode> root;
        EXPECT_EQ(tree->GetDataByName(nullptr, root.put()), S_OK);
        auto configFile = addChild(tree, root, u"ConfigFile");
        engine = addChild(tree, configFile, u"Engine", 0x10000001);
        addChild(tree, engine, u"Speed", 0x10000010);
        auto op = addChild(tree, engine, u"Op", 0x20000005);
        addChild(tree, op, u"Deep", 0x20000006);
        addChild(tree, engine, u"Late", 0x20010002);
        addChild(tree, configFile, u"Speed", 0x10000002);
        addChild(tree, configFile, u"Fan", 0x20010001);
        addChild(tree, configFile, u"Zero", 0);
        auto groups = addChild(tree, root, u"ConfigGroups");
        auto g1 = addChild(tree, groups, u"G1", 0x30000001);
        addChild(tree, g1, u"GDeep", 0x30000002);
        addChild(tree, root, u"Dup", 0x101);
        auto dup = addChild(tree, root, u"Dup", 0x102);
        addChild(tree, dup, u"K", 0x103);
        addChild(tree, root, u"speed", 0x4FFFFFFF);
        addChild(tree, root, u"\u00C4rger", 0x104);
    }

    // What a lookup gave: the found node's item identifier ("root" for the root), or the
    // failure's HRESULT and chain.
    struct Outcome {
        HRESULT hr = S_OK;
        std::string found;
        std::vector<ChainRecord> chain;
    };
    template <class Call>
    Outcome run(Call&& call) {
        // Starting from a valid node address makes a forgotten write visible: a failing call that
        // left out alone would still show engine.
        IQzTreeNode* out = engine;  // not a reference: a failing call must only null it
        Outcome o;
        o.hr = call(&out);
        // Adopting on success alone matters, because on failure out might still be the borrowed
        // engine pointer, and releasing that would drop a reference nobody took.
        com::Ptr<IQzTreeNode> found = com::Ptr<IQzTreeNode>::adopt(SUCCEEDED(o.hr) ? out : nullptr);
        if (FAILED(o.hr)) {
            EXPECT_EQ(out, nullptr);
            o.chain = takeThreadError().chain;
        } else if (found) {
            // The root is recognised by having no item. A success that came with a null node
            // leaves found empty, which matches none of the expected texts.
            com::Ptr<IDispatch> data;
            found->get_Data(data.put());
            int32_t id = 0;
            if (!data) {
                o.found = "root";
            } else if (data.as<IQzSymbolicData>()->get_ID(&id) == S_OK) {
                char text[16];
                // Eight digits with leading zeros, so identifier 0x101 becomes 0x00000101, the
                // form used in the tables below. The cast keeps negative identifiers well defined
                // for %X.
                std::snprintf(text, sizeof text, "0x%08X", uint32_t(id));
                o.found = text;
            }
        }
        return o;
    }
    // The string lives in this function while the lambda runs, so the call sees a valid BSTR
    // throughout.
    Outcome byName(const char16_t* name) {
        com::Bstr text(name);
        return run([&](IQzTreeNode** out) { return tree->GetDataByName(text, out); });
    }
    // A null start means the path begins at the root's children; otherwise it begins at the
    // children of start, whose own name is not part of the path.
    Outcome byPath(const char16_t* path, IQzTreeNode* start = nullptr) {
        com::Bstr text(path);
        return run([&](IQzTreeNode** out) { return tree->GetDataByPathName(start, text, out); });
    }
    // A null start lets the identifier choose the region to search; a given start node limits the
    // search to that node and what lies below it.
    Outcome byId(int32_t id, IQzTreeNode* start = nullptr) {
        return run([&](IQzTreeNode** out) { return tree->GetDataByID(start, id, out); });
    }
    // Builds the chain a failed lookup should leave: the message first, with an empty code, then
    // one record per method level with the decimal HRESULT. With hops = 3 that gives four records.
    static std::vector<ChainRecord> failure(const std::string& text, const char* method, HRESULT hr,
                                            int hops = 1) {
        std::vector<ChainRecord> chain{{text, ""}};
        for (int i = 0; i < hops; ++i)
            chain.push_back({std::string("CSymbolicTreeComponent::") + method, codeText(hr)});
        return chain;
    }

    // Default initializers run before the constructor body, so the tree already exists when the
    // body starts filling it.
    com::Ptr<IQzSymbolicTree> tree = newTree();
    com::Ptr<IQzTreeNode> engine;
};

TEST_F(LookupTest, ByNameFoldsAsciiCaseAndTakesTheFirstInPreOrder) {
    struct Case {
        const char16_t* name;
        const char* found;
    };
    // SPEED matches three nodes without regard to case: 0x10000010, 0x10000002 and 0x4FFFFFFF.
    // Pre-order visits ConfigFile, then Engine, then Engine's Speed, so that one wins although the
    // others lie nearer the root.
    const Case cases[] = {
        {nullptr, "root"},         {u"", "root"},
        {u"engine", "0x10000001"}, {u"SPEED", "0x10000010"},  // deeper in an earlier branch
        {u"GDeep", "0x30000002"},  {u"dup", "0x00000101"},    // equal names: the first
        {u"k", "0x00000103"},      {u"\u00C4RGER", "0x00000104"},
    };
    for (const Case& t : cases) {
        Outcome o = byName(t.name);
        EXPECT_EQ(o.hr, S_OK) << t.found;
        EXPECT_EQ(o.found, t.found);
    }
    // In the case above, the umlaut was given exactly as stored and just RGER had to fold. Here
    // the umlaut itself differs in case, U+00E4 against U+00C4, so nothing matches.
    Outcome o = byName(u"\u00E4rger");  // only ASCII letters fold
    EXPECT_EQ(o.hr, E_NOINTERFACE);
    // The message holds the umlaut as the single byte E4. The escape ends there because r is not a
    // hexadecimal digit.
    EXPECT_EQ(o.chain, failure("Node named \xE4rger not found in the symbolic tree",
                               "GetDataByName", E_NOINTERFACE));
}

TEST_F(LookupTest, ByPathMatchesOneLevelPerSegmentCaseSensitively) {
    struct Case {
        const char16_t* path;
        bool fromEngine;
        const char* found;
    };
    // The same last name gives different nodes by level: ConfigFile.Engine.Speed is 0x10000010,
    // ConfigFile.Speed is 0x10000002, and speed alone is the lower-case child of the root. A
    // search that went deeper or folded case would return another one.
    const Case cases[] = {
        {u"ConfigFile.Engine.Speed", false, "0x10000010"},
        {u"ConfigFile.Speed", false, "0x10000002"},
        {u"speed", false, "0x4FFFFFFF"},
        {u"Op.Deep", true, "0x20000006"},
        {u"Speed", true, "0x10000010"},
    };
    for (const Case& t : cases) {
        Outcome o = byPath(t.path, t.fromEngine ? engine.get() : nullptr);
        EXPECT_EQ(o.hr, S_OK) << t.found;
        EXPECT_EQ(o.found, t.found);
    }
}

TEST_F(LookupTest, ByPathFailuresNameTheLevelThatFailedWithOneHopPerLevel) {
    struct Case {
        const char16_t* path;
        const char* failedAt;
        int hops;
    };
    // Each segment resolved adds a level, and each level adds its own record as the failure passes
    // back through it. For ConfigFile.Engine.Nope two levels succeed and the third fails, so the
    // text names Nope and three hops follow. Dup.K stops in the first Dup, which has no children;
    // the K under the second is not tried.
    const Case cases[] = {
        {u"configfile", "configfile", 1},  // no case folding
        {u"Deep", "Deep", 1},              // one segment: direct children only
        {u"ConfigFile.", "", 2},           // no child with an empty name
        {u"ConfigFile.Engine.Nope", "Nope", 3},
        {u"Dup.K", "K", 2},  // the first "Dup" decides
        {u"", "", 1},
    };
    for (const Case& t : cases) {
        Outcome o = byPath(t.path);
        EXPECT_EQ(o.hr, E_NOINTERFACE) << t.failedAt;
        EXPECT_EQ(o.chain, failure(std::string("Path named ") + t.failedAt +
                                       " not found in the symbolic tree",
                                   "GetDataByPathName", E_NOINTERFACE, t.hops));
    }
}

TEST_F(LookupTest, ByIdSearchesTheRegionOfTheIdentifiersClass) {
    struct Case {
        int32_t id;
        bool fromEngine;
        const char* found;  // null: not found
    };
    // From a null start the leading digits pick the place. 0x1000.... and 0 are looked up among
    // ConfigFile's direct children, 0x2000.... anywhere below ConfigFile, 0x2001.... among its
    // direct children again, and 0x3000.... among the direct children of ConfigGroups. Nodes that
    // exist elsewhere, such as 0x00000103 under Dup, are therefore not found. With Engine as
    // start, its sibling 0x10000002 is out of reach.
    const Case cases[] = {
        {0x10000002, false, "0x10000002"},
        {0x10000010, false, nullptr},       // children only
        {0x20000006, false, "0x20000006"},  // at any depth
        {0x20010001, false, "0x20010001"},
        {0x20010002, false, nullptr},  // class 0x2001
        {0x30000001, false, "0x30000001"},
        {0x30000002, false, nullptr},
        {0, false, "0x00000000"},
        {0x4FFFFFFF, false, nullptr},  // outside a region
        {0x00000103, false, nullptr},
        {0x10000001, true, "0x10000001"},  // the start node itself first
        {0x20000006, true, "0x20000006"},
        {0x10000002, true, nullptr},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.id);
        Outcome o = byId(t.id, t.fromEngine ? engine.get() : nullptr);
        if (t.found) {
            EXPECT_EQ(o.hr, S_OK);
            EXPECT_EQ(o.found, t.found);
        } else {
            EXPECT_EQ(o.hr, E_INVALIDARG);
            // The message prints the identifier in decimal: 0x20010002 appears as 536936450.
            EXPECT_EQ(o.chain, failure("Node with id " + std::to_string(t.id) +
                                           " not found in symbolic tree",
                                       "GetDataByID", E_INVALIDARG));
        }
    }
    com::Ptr<IQzTreeNode> root;
    ASSERT_EQ(tree->GetDataByName(nullptr, root.put()), S_OK);
    // The same identifier failed above with a null start. Passing the root explicitly searches
    // below it without choosing a region, so the node turns up.
    EXPECT_EQ(byId(0x4FFFFFFF, root).found, "0x4FFFFFFF");  // the root has no item: skipped
}

TEST_F(LookupTest, ByIdRejectsIdentifiersOutsideTheRange) {
    // 0x50000000 is the first value past 0x4FFFFFFF, which the test above shows to be accepted as
    // an identifier though not found. Since -1 is refused as well, nodes carrying the default
    // identifier cannot be fetched this way.
    for (int32_t id : {-1, 0x50000000, INT32_MIN}) {
        Outcome o = byId(id, engine);
        EXPECT_EQ(o.hr, E_INVALIDARG);
        EXPECT_EQ(o.chain, failure("ID value was invalid", "GetDataByID", E_INVALIDARG));
    }
}

TEST_F(LookupTest, WithoutAConfigFileNodeOnlyGroupsAreFound) {
    // A second tree is needed because the fixture's own already has a ConfigFile node.
    com::Ptr<IQzSymbolicTree> other = newTree();
    com::Ptr<IQzTreeNode> root;
    ASSERT_EQ(other->GetDataByName(nullptr, root.put()), S_OK);
    auto groups = addChild(other, root, u"ConfigGroups");
    addChild(other, groups, u"G", 0x30000007);
    addChild(other, root, u"P", 0x10000007);
    IQzTreeNode* out = nullptr;
    // P does carry this identifier, but it hangs directly below the root. Lookups of this kind go
    // through ConfigFile, and without that node they fail as not found, not with some other error.
    EXPECT_EQ(other->GetDataByID(nullptr, 0x10000007, &out), E_INVALIDARG);
    EXPECT_EQ(takeThreadError().chain, failure("Node with id 268435463 not found in symbolic tree",
                                               "GetDataByID", E_INVALIDARG));
    ASSERT_EQ(other->GetDataByID(nullptr, 0x30000007, &out), S_OK);
    // The temporary takes over the returned reference and releases it at the end of the statement.
    com::Ptr<IQzTreeNode>::adopt(out);
}

TEST_F(LookupTest, NullOutPointersGiveTheirTexts) {
    com::Bstr name(u"Engine");
    // The call under test runs while the arguments are being evaluated, so its error information
    // is already on the thread when the body reads it. Nothing that could replace that information
    // may come before takeThreadError.
    auto expectFailure = [&](HRESULT got, HRESULT hr, const char* text, const char* method,
                             const GUID& iid) {
        SCOPED_TRACE(method);
        EXPECT_EQ(got, hr);
        ThreadError error = takeThreadError();
        EXPECT_EQ(error.chain, failure(text, method, hr));
        EXPECT_EQ(error.guid, iid);
        EXPECT_EQ(error.source, "Halvard.SymbolicTree.1");
    };
    const GUID& treeIid = iidOf<IQzSymbolicTree>();
    expectFailure(tree->GetDataByName(name, nullptr), E_POINTER, "pData parameter was NULL",
                  "GetDataByName", treeIid);
    expectFailure(tree->GetDataByPathName(nullptr, name, nullptr), E_POINTER,
                  "pData parameter was NULL", "GetDataByPathName", treeIid);
    expectFailure(tree->GetDataByID(nullptr, 1, nullptr), E_POINTER, "pData parameter was NULL",
                  "GetDataByID", treeIid);
    expectFailure(tree->CreateNode(item(u"x"), nullptr), E_POINTER, "pNode parameter was NULL",
                  "CreateNode", treeIid);
    // The missing node is an input here, so the code is E_INVALIDARG, whereas a missing place for
    // a result gives E_POINTER.
    expectFailure(tree->AddToTree(nullptr), E_INVALIDARG, "pNode parameter was NULL", "AddToTree",
                  treeIid);
    // Not-found texts name the node interface.
    IQzTreeNode* out = nullptr;
    com::Bstr missing(u"missing");
    // The interface identifier is the one difference in origin: bad arguments are reported under
    // the tree's interface, a missing node under the node's.
    expectFailure(tree->GetDataByName(missing, &out), E_NOINTERFACE,
                  "Node named missing not found in the symbolic tree", "GetDataByName",
                  iidOf<IQzTreeNode>());
}

}  // namespace
}  // namespace symtree::test
