// Building a symbolic tree in a test, one node after the other: a node appended as the last
// child of a parent, the way a configuration lists its items. Failures are reported to the
// running test (EXPECT), so a fixture can go on building and the test shows every miss.
#pragma once

#include <gtest/gtest.h>

#include "com/ptr.h"
#include "symtree/symbolic_tree.h"

namespace symtree::test_tree {

// `node` (not yet in a tree) as the last child of `parent`.
inline void appendChild(IQzTreeNode* parent, IQzTreeNode* node) {
    com::Ptr<IQzTreeNode> last;
    EXPECT_EQ(parent->get_FirstChild(last.put()), S_OK);
    if (!last) {
        EXPECT_EQ(parent->InsertNode(node, tagQzInsertLocation::Child), S_OK);
        return;
    }
    for (com::Ptr<IQzTreeNode> next; last->get_Next(next.put()) == S_OK && next;) last = next;
    EXPECT_EQ(last->InsertNode(node, tagQzInsertLocation::Next), S_OK);
}

// A new node of `tree` carrying `data`, appended as the last child of `parent` (the tree's
// root when null).
inline com::Ptr<IQzTreeNode> appendNode(IQzSymbolicTree* tree, IQzTreeNode* parent,
                                        IQzSymbolicData* data) {
    com::Ptr<IQzTreeNode> at(parent);
    if (!at) {
        EXPECT_EQ(tree->GetDataByName(nullptr, at.put()), S_OK);
    }
    com::Ptr<IQzTreeNode> made;
    EXPECT_EQ(tree->CreateNode(data, made.put()), S_OK);
    appendChild(at.get(), made.get());
    return made;
}

}  // namespace symtree::test_tree
