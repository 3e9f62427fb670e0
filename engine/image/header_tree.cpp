// The header items in a symbolic tree; see header_tree.h.
#include "header_tree.h"

#include "com/activation.h"
#include "com/variant.h"
#include "config/symbolic_init.h"
#include "kernel/error_report.h"
#include "symtree/symbolic_data.h"

namespace image {
namespace {

// Finds or makes a group node in a symbolic tree and puts constant items below it. A caller gets
// the group from FindOrMakeHeaderGroup, attaches items to it, and passes it to
// AddHeaderGroupToTree when `made` is set, because a found group already hangs in the tree. Data
// items come from the format object and are then wrapped in nodes. Failing node and tree calls go
// through checkTreeCall, which raises the HRESULT with the text of the step.
void checkTreeCall(HRESULT hr, const char* text) {
    if (FAILED(hr))
        kernel::raiseChainedError(kernel::kChainStart, hr, iidOf<IQzSymbolicInit>(), "%s", text);
}

constexpr char kCannotCreate[] = "Can not create the symbolic tree node.";

com::Ptr<IQzTreeNode> nodeFromTree(IQzSymbolicTree* tree, IQzSymbolicData* data) {
    com::Ptr<IQzTreeNode> node;
    const HRESULT hr = tree->CreateNode(data, node.put());
    // A success that leaves the node null becomes E_POINTER, so callers can use the returned node
    // without a test; a failing HRESULT is passed on unchanged.
    checkTreeCall(FAILED(hr) || node ? hr : E_POINTER, kCannotCreate);
    return node;
}

}  // namespace

HeaderGroupNode FindOrMakeHeaderGroup(CCalBinImageImpl& format, IQzSymbolicTree* tree,
                                      BSTR groupName) {
    HeaderGroupNode group;
    // A failing lookup is not raised: like a success with a null node, it counts as "not found"
    // and leads to a new group.
    if (SUCCEEDED(tree->GetDataByName(groupName, group.node.put())) && group.node) return group;
    com::Ptr<IQzSymbolicData> data;
    format.CreateNewSymbolicData(groupName, tagQzSymbolicType::SymDataSource, data.put());
    group.node = nodeFromTree(tree, data.get());
    group.made = true;
    return group;
}

void AddHeaderGroupToTree(IQzSymbolicTree* tree, IQzTreeNode* group) {
    checkTreeCall(tree->AddToTree(group), "Can not add the symbolic node to the tree.");
}

void AttachHeaderItem(CCalBinImageImpl& format, IQzSymbolicTree* tree, IQzTreeNode* group,
                      std::string_view name, std::string_view value, NodeMaker maker) {
    com::Ptr<IQzSymbolicData> data;
    format.CreateNewSymbolicData(com::Bstr(name), tagQzSymbolicType::SymConstant, data.put());
    com::check(data->put_NonAddressableData(com::Variant(value).get()));
    com::Ptr<IQzTreeNode> node;
    if (maker == NodeMaker::Tree) {
        node = nodeFromTree(tree, data.get());
    } else {
        checkTreeCall(com::createInstance("Halvard.TreeNode", node), kCannotCreate);
        // CreateNode takes the item as an argument, but a node made as a component has to be given
        // it in a second call.
        checkTreeCall(node->put_Data(data.get()), kCannotCreate);
    }
    checkTreeCall(group->InsertNode(node.get(), tagQzInsertLocation::Child),
                  "Can not Insert the symbolic tree node into the tree.");
}

}  // namespace image
