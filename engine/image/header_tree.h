// Hanging a calibration file's header items into a symbolic tree: one group node (found by
// name, or made as a SymDataSource item) with one SymConstant item per header below it, its
// value as NonAddressableData. Items come from "Halvard.ConfigFile" (through the format
// object's CreateNewSymbolicData); a failing tree call raises its HRESULT with the text that
// names the step.
#pragma once

#include <string_view>

#include "cal_bin_image_impl.h"
#include "com/ptr.h"
#include "symtree/symbolic_tree.h"

namespace image {

struct HeaderGroupNode {
    com::Ptr<IQzTreeNode> node;
    bool made = false;  // not in the tree yet: AddHeaderGroupToTree hangs it in
};

// Where a header item's node is made: by the tree, or as a "Halvard.TreeNode" component
// given the item as its Data.
enum class NodeMaker { Tree, Component };

// The first node of the tree named `groupName`; when there is none, a new node.
HeaderGroupNode FindOrMakeHeaderGroup(CCalBinImageImpl& format, IQzSymbolicTree* tree,
                                      BSTR groupName);
void AddHeaderGroupToTree(IQzSymbolicTree* tree, IQzTreeNode* group);
// A SymConstant item `name` with the value, inserted as the group's first child.
void AttachHeaderItem(CCalBinImageImpl& format, IQzSymbolicTree* tree, IQzTreeNode* group,
                      std::string_view name, std::string_view value, NodeMaker maker);

}  // namespace image
