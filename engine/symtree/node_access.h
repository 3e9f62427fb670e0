// Reads of a node's links and of the item it carries, as the walks of the tree and of the
// nodes do them: every failing call is thrown as com::ComError carrying the called object's
// error information (for IQzTreeNode or IQzSymbolicData), so the error chain continues across
// objects and the enclosing guard adds its own hop.
#pragma once

#include <cstdint>

#include "com/bstr.h"
#include "com/ptr.h"
#include "symtree/symbolic_tree.h"

namespace arbolt {

// A failed HRESULT of a call on `node`, thrown with the node's error information.
void checkNodeCall(HRESULT hr, IQzTreeNode* node);

com::Ptr<IQzTreeNode> firstChildOf(IQzTreeNode* node);
com::Ptr<IQzTreeNode> nextOf(IQzTreeNode* node);
com::Ptr<IQzTreeNode> previousOf(IQzTreeNode* node);

// The node's item as IQzSymbolicData; null when the node carries nothing or its Data does not
// answer the interface (such a node is skipped by every comparison).
com::Ptr<IQzSymbolicData> itemOf(IQzTreeNode* node);
com::Bstr nameOf(IQzSymbolicData* item);
int32_t idOf(IQzSymbolicData* item);

}  // namespace arbolt
