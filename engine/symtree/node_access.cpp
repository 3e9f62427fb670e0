/*
 * Turns the HRESULT reads of nodes and items into helpers that return owning pointers or values
 * and throw on failure. The three link reads share linkOf, which takes the getter as a member
 * pointer. Node failures go through checkNodeCall, item failures are checked against
 * IQzSymbolicData. Nothing is cached, so each call sees the links as they stand.
 */
#include "node_access.h"

#include "com/com_error.h"

namespace arbolt {

namespace {
using NodeGet = HRESULT (IQzTreeNode::*)(IQzTreeNode**);

com::Ptr<IQzTreeNode> linkOf(IQzTreeNode* node, NodeGet get) {
    com::Ptr<IQzTreeNode> link;
    checkNodeCall((node->*get)(link.put()), node);
    return link;
}
}  // namespace

void checkNodeCall(HRESULT hr, IQzTreeNode* node) {
    com::check(hr, node, iidOf<IQzTreeNode>());
}

com::Ptr<IQzTreeNode> firstChildOf(IQzTreeNode* node) {
    return linkOf(node, &IQzTreeNode::get_FirstChild);
}
com::Ptr<IQzTreeNode> nextOf(IQzTreeNode* node) {
    return linkOf(node, &IQzTreeNode::get_Next);
}
com::Ptr<IQzTreeNode> previousOf(IQzTreeNode* node) {
    return linkOf(node, &IQzTreeNode::get_Previous);
}

com::Ptr<IQzSymbolicData> itemOf(IQzTreeNode* node) {
    com::Ptr<IDispatch> data;
    checkNodeCall(node->get_Data(data.put()), node);
    com::Ptr<IQzSymbolicData> item;
    // The query result goes unchecked, so Data without the interface ends as a null item, not an
    // exception.
    if (data) data.query(item);
    return item;
}

com::Bstr nameOf(IQzSymbolicData* item) {
    com::Bstr name;
    com::check(item->get_Name(name.out()), item, iidOf<IQzSymbolicData>());
    return name;
}

int32_t idOf(IQzSymbolicData* item) {
    int32_t id = 0;
    com::check(item->get_ID(&id), item, iidOf<IQzSymbolicData>());
    return id;
}

}  // namespace arbolt
