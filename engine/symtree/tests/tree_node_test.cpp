// TreeNode: the link algorithms of InsertNode and DetachNode, the counts, the plain puts, and
// the error texts and chain hops of its failures. Nodes are made by ProgID (the library's own
// objects); get_Head/get_Tail, outside the interface, through the class itself.
#include "tree_node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "symtree_fixtures.h"

namespace symtree::test {
namespace {

// Checks the linking rules of tree nodes on a small family, P with the children A, B and C, plus a
// loose node X that tests insert and take out again. Links are changed through InsertNode and
// DetachNode and then read back through the getters, so both directions of each link are covered.
// Linked nodes hold references to one another, which is why a test must leave no link that the
// fixture's closing detach cannot undo. Failures are read from the thread's error information
// straight after the call that caused them.
class TreeNodeTest : public SymtreeTest {
  protected:
    // P with the children A, B, C, made through InsertNode(Child) in reverse order.
    TreeNodeTest() {
        // Inserting as Child puts a node in front of the existing children, so C, B, A as input
        // gives the order A, B, C.
        for (auto name : {u"C", u"B", u"A"}) {
            com::Ptr<IQzTreeNode> node = itemNode(tree, name);
            EXPECT_EQ(parent->InsertNode(node, tagQzInsertLocation::Child), S_OK);
        }
        // The handles are read back through the links, so a, b and c are the first, second and
        // third child as the list really stands.
        a = firstChildOf(parent);
        b = nextOf(a);
        c = nextOf(b);
    }
    // X goes first because it may hang on any of the others. Detaching a node that has no links is
    // harmless, so tests that already took nodes out need no special handling.
    ~TreeNodeTest() override {
        // Unlink everything so the nodes (which hold one another) are freed.
        for (auto* n : {x.get(), c.get(), b.get(), a.get()})
            if (n) n->DetachNode();
    }

    // Every child of `p` names `p` as Parent, and Previous/Next agree in both directions.
    static void expectConsistent(IQzTreeNode* p) {
        // Starting with null makes the first round demand that the first child has no Previous;
        // later rounds compare with the child just visited.
        com::Ptr<IQzTreeNode> previous;
        for (com::Ptr<IQzTreeNode> child = firstChildOf(p); child; child = nextOf(child)) {
            EXPECT_EQ(parentOf(child), com::Ptr<IQzTreeNode>(p)) << nameOf(child);
            EXPECT_EQ(previousOf(child), previous) << nameOf(child);
            previous = child;
        }
    }
    // Returns a borrowed pointer that stays valid as long as the fixture holds the node. Names
    // other than P, A and B give C.
    IQzTreeNode* byName(const std::string& name) {
        if (name == "P") return parent;
        return name == "A" ? a.get() : name == "B" ? b.get() : c.get();
    }

    // Declared first because parent and x below are created through it, and members are
    // initialized in order of declaration.
    com::Ptr<IQzSymbolicTree> tree = newTree();
    com::Ptr<IQzTreeNode> parent = itemNode(tree, u"P");
    com::Ptr<IQzTreeNode> a, b, c;
    com::Ptr<IQzTreeNode> x = itemNode(tree, u"X");
};

TEST_F(TreeNodeTest, InsertNodeLinksBothSidesAtEachLocation) {
    struct Case {
        const char* target;
        tagQzInsertLocation where;
        const char* children;
    };
    const Case cases[] = {
        {"P", tagQzInsertLocation::Child, "X,A,B,C"},     // new first child
        {"A", tagQzInsertLocation::Next, "A,X,B,C"},      // between two siblings
        {"C", tagQzInsertLocation::Next, "A,B,C,X"},      // after the last
        {"B", tagQzInsertLocation::Previous, "A,X,B,C"},  // between two siblings
        {"A", tagQzInsertLocation::Previous, "X,A,B,C"},  // the parent's FirstChild moves
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::string(t.target) + " -> " + t.children);
        ASSERT_EQ(byName(t.target)->InsertNode(x, t.where), S_OK);
        EXPECT_EQ(childNames(parent), t.children);
        expectConsistent(parent);
        // Taking X out again restores A, B, C for the next case. It also tests the reverse step
        // for each position, including the first, where the parent's FirstChild must move back to
        // A.
        ASSERT_EQ(x->DetachNode(), S_OK);
        EXPECT_EQ(childNames(parent), "A,B,C");
        expectConsistent(parent);
    }
}

TEST_F(TreeNodeTest, InsertNodeBeforeANodeWithoutParentLinksOnlyTheSiblings) {
    // P has no parent, so there is no FirstChild to move and no Parent to hand on to X; just the
    // Next and Previous pair is set.
    ASSERT_EQ(parent->InsertNode(x, tagQzInsertLocation::Previous), S_OK);
    EXPECT_EQ(nextOf(x), parent);
    EXPECT_EQ(previousOf(parent), x);
    EXPECT_EQ(parentOf(x), nullptr);
    EXPECT_EQ(previousOf(x), nullptr);
    ASSERT_EQ(x->DetachNode(), S_OK);
    EXPECT_EQ(previousOf(parent), nullptr);
}

TEST_F(TreeNodeTest, DetachNodeJoinsTheNeighboursAndKeepsSubtreeAndData) {
    struct Case {
        const char* node;
        const char* left;
    };
    // The rounds build on each other and nodes are not put back: without B the list is A, C,
    // without A it is C, and without C it is empty. That covers a middle node, a first node with a
    // follower, and an only child.
    for (const Case& t : {Case{"B", "A,C"}, Case{"A", "C"}, Case{"C", ""}}) {
        SCOPED_TRACE(t.node);
        IQzTreeNode* node = byName(t.node);
        // X hangs below the node while it is detached, to show that the child travels with it. It
        // is removed further down so that the next round can use it again.
        ASSERT_EQ(node->InsertNode(x, tagQzInsertLocation::Child), S_OK);  // a subtree
        ASSERT_EQ(node->DetachNode(), S_OK);
        EXPECT_EQ(childNames(parent), t.left);
        expectConsistent(parent);
        EXPECT_EQ(parentOf(node), nullptr);
        EXPECT_EQ(previousOf(node), nullptr);
        EXPECT_EQ(nextOf(node), nullptr);
        EXPECT_EQ(firstChildOf(node), x);
        EXPECT_EQ(nameOf(node), t.node);
        ASSERT_EQ(x->DetachNode(), S_OK);
        EXPECT_EQ(firstChildOf(node), nullptr);
        EXPECT_EQ(node->DetachNode(), S_OK);  // no links: nothing changes
    }
    EXPECT_EQ(firstChildOf(parent), nullptr);  // the only child went last
}

TEST_F(TreeNodeTest, CountsRunFromTheNodeToTheEndOfItsList) {
    int32_t count = -1;
    // The count starts at the node asked and follows Next, so earlier siblings are left out: A
    // sees three, B two, C one. P stands alone and counts itself.
    const std::pair<IQzTreeNode*, int32_t> siblings[] = {{a, 3}, {b, 2}, {c, 1}, {parent, 1}};
    for (auto [node, expected] : siblings) {
        ASSERT_EQ(node->get_SiblingCount(&count), S_OK);
        EXPECT_EQ(count, expected) << nameOf(node);
    }
    ASSERT_EQ(parent->get_ChildCount(&count), S_OK);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(a->get_ChildCount(&count), S_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(TreeNodeTest, PutsStoreOneSideOnly) {
    // Unlike InsertNode, the plain setter writes one field of one node. X gets no Previous and no
    // Parent, so a caller who uses it must set the other side as well.
    ASSERT_EQ(c->put_Next(x), S_OK);
    EXPECT_EQ(nextOf(c), x);
    EXPECT_EQ(previousOf(x), nullptr);
    EXPECT_EQ(parentOf(x), nullptr);
    // Cleared by hand: X has no link back to C, so detaching X would not remove this one.
    ASSERT_EQ(c->put_Next(nullptr), S_OK);
    EXPECT_EQ(nextOf(c), nullptr);

    com::Ptr<IQzSymbolicData> other = item(u"other");
    ASSERT_EQ(x->put_Data(other), S_OK);
    EXPECT_EQ(nameOf(x), "other");
    // Null is a valid value and removes the item; nameOf then reports the node as it does the
    // root.
    ASSERT_EQ(x->put_Data(nullptr), S_OK);
    EXPECT_EQ(nameOf(x), "<root>");
}

TEST_F(TreeNodeTest, BadArgumentsGiveTheirTextsAndChangeNothing) {
    struct Case {
        HRESULT hr;
        const char* text;
        const char* hop;
    };
    const char* const kNullResult = "The pointer supplied for the return value was empty.";
    auto check = [&](HRESULT got, const Case& t) {
        SCOPED_TRACE(t.hop);
        EXPECT_EQ(got, t.hr);
        ThreadError error = takeThreadError();
        // An error raised by the node itself gives two records: the text with an empty code, then
        // the method's name with the HRESULT in decimal.
        EXPECT_EQ(error.chain, (std::vector<ChainRecord>{{t.text, ""}, {t.hop, codeText(t.hr)}}));
        EXPECT_EQ(error.guid, iidOf<IQzTreeNode>());
        EXPECT_EQ(error.source, "Halvard.TreeNode.1");
    };
    check(a->InsertNode(nullptr, tagQzInsertLocation::Child),
          {E_INVALIDARG, "pNode parameter was NULL", "CSymbolicTreeNode::InsertNode"});
    // Neither value matches a location. The checks after the loop confirm that the refusal came
    // before any link was written, on X as well as on A.
    for (int32_t where : {0, 4}) {
        check(a->InsertNode(x, tagQzInsertLocation(where)),
              {E_INVALIDARG, "Unknown Location", "CSymbolicTreeNode::InsertNode"});
    }
    EXPECT_EQ(parentOf(x), nullptr);
    EXPECT_EQ(firstChildOf(a), nullptr);
    EXPECT_EQ(childNames(parent), "A,B,C");

    // Typed null pointers stand for a caller that supplies no place for the result. Each getter
    // must answer E_POINTER under its own name.
    int32_t* noCount = nullptr;
    IQzTreeNode** noNode = nullptr;
    check(a->get_Next(noNode), {E_POINTER, kNullResult, "CSymbolicTreeNode::get_Next"});
    check(a->get_Previous(noNode), {E_POINTER, kNullResult, "CSymbolicTreeNode::get_Previous"});
    check(a->get_FirstChild(noNode), {E_POINTER, kNullResult, "CSymbolicTreeNode::get_FirstChild"});
    check(a->get_Parent(noNode), {E_POINTER, kNullResult, "CSymbolicTreeNode::get_Parent"});
    check(a->get_SiblingCount(noCount),
          {E_POINTER, kNullResult, "CSymbolicTreeNode::get_SiblingCount"});
    check(a->get_ChildCount(noCount),
          {E_POINTER, kNullResult, "CSymbolicTreeNode::get_ChildCount"});
    check(a->get_Data(nullptr), {E_POINTER, kNullResult, "CSymbolicTreeNode::get_Data"});
}

// A neighbour's failure is thrown on with its own error information: one chain across nodes.
TEST_F(TreeNodeTest, ANeighboursFailureContinuesItsChain) {
    // A node of another class, which refuses put_Previous and accepts the other setters. Inserting
    // it after C makes C's code call that setter on it.
    com::Ptr<IQzTreeNode> foreign = com::make<FailingNode>(FailingNode::Fails::PutPrevious);
    EXPECT_EQ(c->InsertNode(foreign, tagQzInsertLocation::Next), FailingNode::kFailure);
    ThreadError error = takeThreadError();
    const std::string code = codeText(FailingNode::kFailure);
    // The first record carries a code here, unlike the node's own errors, because the text came
    // from the neighbour's error information. InsertNode then adds its hop with the same code, so
    // the original reason is kept.
    EXPECT_EQ(error.chain, (std::vector<ChainRecord>{{FailingNode::kText, code},
                                                     {"CSymbolicTreeNode::InsertNode", code}}));
    EXPECT_EQ(nextOf(c), nullptr);  // the failure came before this node's own link
}

TEST_F(TreeNodeTest, HeadAndTailWalkToTheEndsOfTheSiblingList) {
    // The class is built directly, since get_Head and get_Tail cannot be reached through
    // IQzTreeNode. node is the same object seen through that interface, which the linking calls
    // need.
    com::Ptr<arbolt::CSymbolicTreeNode> own = com::make<arbolt::CSymbolicTreeNode>();
    com::Ptr<IQzTreeNode> node = own->nodeInterface();
    com::Ptr<IQzTreeNode> end;
    ASSERT_EQ(own->get_Head(end.put()), S_OK);
    EXPECT_EQ(end, node);  // no Previous: itself
    ASSERT_EQ(own->get_Tail(end.put()), S_OK);
    EXPECT_EQ(end, node);

    ASSERT_EQ(b->InsertNode(node, tagQzInsertLocation::Next), S_OK);  // A,B,own,C
    // From the third place the head is found by way of B to A, and the tail one step on at C.
    ASSERT_EQ(own->get_Head(end.put()), S_OK);
    EXPECT_EQ(end, a);
    ASSERT_EQ(own->get_Tail(end.put()), S_OK);
    EXPECT_EQ(end, c);
    // The fixture's destructor knows nothing of this extra node, so it is unlinked here; otherwise
    // its links would outlast the test's own handles.
    ASSERT_EQ(node->DetachNode(), S_OK);

    EXPECT_EQ(own->get_Head(nullptr), E_POINTER);
    EXPECT_EQ(takeThreadError().chain,
              (std::vector<ChainRecord>{{"pVal parameter was NULL", ""},
                                        {"CSymbolicTreeNode::get_Head", codeText(E_POINTER)}}));
    EXPECT_EQ(own->get_Tail(nullptr), E_POINTER);
    // The last record of the chain is the outermost method, so it shows which of the two functions
    // reported the null pointer.
    EXPECT_EQ(takeThreadError().chain.back().description, "CSymbolicTreeNode::get_Tail");
}

}  // namespace
}  // namespace symtree::test
