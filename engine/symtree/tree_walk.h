// Walks over a tree through IQzTreeNode, reading one link at a time in the order a recursive
// walk reads them, but with an explicit stack: a tree as deep as it is long (a chain of
// thousands of nodes) cannot overflow the thread's stack. Link reads that fail are thrown as
// com::ComError with the node's error information (node_access.h).
#pragma once

#include <utility>
#include <vector>

#include "com/ptr.h"
#include "node_access.h"

namespace arbolt {

// The first node below `start` (and `start` itself first when `includeStart`) in pre-order
// for which `matches(node)` is true; null when none. Children in sibling order: first child,
// then Next links; a node's descendants come before its next sibling.
template <class Matches>
com::Ptr<IQzTreeNode> firstInPreOrder(IQzTreeNode* start, bool includeStart, Matches&& matches) {
    if (includeStart && matches(start)) return start;
    std::vector<com::Ptr<IQzTreeNode>> open;  // nodes whose next sibling is still to come
    com::Ptr<IQzTreeNode> node = firstChildOf(start);
    for (;;) {
        if (node) {
            if (matches(node.get())) return node;
            com::Ptr<IQzTreeNode> child = firstChildOf(node);
            open.push_back(std::move(node));
            node = std::move(child);
        } else {
            if (open.empty()) return nullptr;
            node = nextOf(open.back());
            open.pop_back();
        }
    }
}

// Calls `visit(node)` for every node of the subtree of `top` after all of its children, each
// node's next sibling read before the node's own subtree is visited (so `visit` may unlink it).
template <class Visit>
void forEachInPostOrder(IQzTreeNode* top, Visit&& visit) {
    struct Frame {
        com::Ptr<IQzTreeNode> node;
        com::Ptr<IQzTreeNode> child;  // the next child to visit
    };
    std::vector<Frame> frames;
    frames.push_back({top, firstChildOf(top)});
    while (!frames.empty()) {
        if (frames.back().child) {
            com::Ptr<IQzTreeNode> child = std::move(frames.back().child);
            frames.back().child = nextOf(child);
            com::Ptr<IQzTreeNode> grandChild = firstChildOf(child);
            frames.push_back({std::move(child), std::move(grandChild)});
        } else {
            visit(frames.back().node.get());
            frames.pop_back();
        }
    }
}

}  // namespace arbolt
