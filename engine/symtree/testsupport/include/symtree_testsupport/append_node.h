// Building a symbolic tree in a test or a benchmark, one node after the other: a node appended
// as the last child of a parent, the way a configuration lists its items. A failing call throws
// (com::check), which fails the running test at that step.
#pragma once

#include "com/com_error.h"
#include "com/ptr.h"
#include "symtree/symbolic_tree.h"

namespace symtree::test_tree {

// `node` (not yet in a tree) as the last child of `parent`.
inline void appendChild(IQzTreeNode* parent, IQzTreeNode* node) {
    com::Ptr<IQzTreeNode> last;
    com::check(parent->get_FirstChild(last.put()));
    if (!last) {
        com::check(parent->InsertNode(node, tagQzInsertLocation::Child));
        return;
    }
    for (com::Ptr<IQzTreeNode> next; last->get_Next(next.put()) == S_OK && next;) last = next;
    com::check(last->InsertNode(node, tagQzInsertLocation::Next));
}

// A new node of `tree` carrying `data`, appended as the last child of `parent` (the tree's
// root when null).
inline com::Ptr<IQzTreeNode> appendNode(IQzSymbolicTree* tree, IQzTreeNode* parent,
                                        IQzSymbolicData* data) {
    com::Ptr<IQzTreeNode> at(parent);
    if (!at) com::check(tree->GetDataByName(nullptr, at.put()));
    com::Ptr<IQzTreeNode> made;
    com::check(tree->CreateNode(data, made.put()));
    appendChild(at.get(), made.get());
    return made;
}

}  // namespace symtree::test_tree
