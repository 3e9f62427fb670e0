// TreeAttachment: one attaching of a read format 4.5 file's records to a symbolic tree, for
// CConfigFileWend45::attachToTree.
//
// Every record becomes a configuration item (ID -1 unless said otherwise) in a node of its
// own, placed as the first child of its parent, so siblings end up in reverse order of
// attachment. Default shape, under a root node of the given name (SymGrouping, file type 19):
//   "ConfigGroups"  (only with groups) a node per group, ID + 0x30000000, file type 19;
//   TIS             a node per TIS (ID + 0x10000000, file type 21) with "Parameters" and
//                   "Operations" (only for a list that is not blank) holding a node per listed
//                   identifier; an identifier without its record fails the attach;
//   operations      (under a TIS) ID + 0x20000000, file type 20, with "Outputs" and "Inputs"
//                   holding its known argument parameters (unknown ones are left out);
//   parameters      a node per parameter by ascending identifier: its own ID, or -1 with the
//                   NameTableName when it has one; arrays, tables, axes and structures with
//                   their nested descriptors as one chain of "element_type" nodes, structures
//                   with a node per field parameter, contiguous structures with a node per
//                   field in field order, addressed relative to the field before it;
//   extra items     a node over each item the component created while the reader was held.
// "ConfigHeaders" (only with a compatibility header: its eleven values as SymConstant items)
// is added to the tree by itself before the root. Named shape: the root, named with the whole
// name, holds the first match of the name's last part (after its last '.') among parameters,
// TIS, operations, groups, "ConfigHeaders" and, failing those, every extra item of that name.
//
// A failure is raised against IQzSymbolicInit; the root is not added and what was built under
// it is let go ("ConfigHeaders", once added, stays). The records are only read: the attach can run
// any number of times on one read. A structure that holds itself, directly or through other
// structures, fails instead of nesting without end.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "com/ptr.h"
#include "config_info_records.h"
#include "symtree/symbolic_tree.h"
#include "tree_building.h"

namespace config {

class CConfigFileWend45;

class TreeAttachment {
  public:
    TreeAttachment(CConfigFileWend45& reader, IQzSymbolicTree* tree);

    // S_OK; failures are raised (kernel/error_report.h).
    HRESULT attachToTree(std::u16string_view name, bool shape);

  private:
    // The records under the root, by the shape.
    void attachRecords(IQzTreeNode* root, std::u16string_view name, bool shape);
    void attachGroup(const CConfigInfoGroup& group, IQzTreeNode* parent);
    void attachTis(const CConfigInfoTIS& tis, IQzTreeNode* parent);
    void fillTis(const CConfigInfoTIS& tis, IQzSymbolicData* item, IQzTreeNode* node);
    void attachOperation(const CConfigInfoOperation& operation, IQzTreeNode* parent);
    void fillOperation(const CConfigInfoOperation& operation, IQzSymbolicData* item,
                       IQzTreeNode* node);
    void attachCompatibilityHeader(const CConfigInfoCompatibilityHeader& header,
                                   IQzTreeNode* parent);
    void attachHeaderValue(IQzTreeNode* parent, std::string_view name, const com::Variant& value);
    void attachParameter(const CConfigInfoParameter& parameter, IQzTreeNode* parent);
    void buildParameterNode(IQzTreeNode* parent, const CConfigInfoParameter& parameter,
                            IQzTreeNode* node);
    void attachNestedDescriptor(IQzTreeNode* parent, const CConfigInfoExtData& descriptor,
                                IQzTreeNode* node);
    // A container ("Parameters", "Outputs" ...) inserted into `parent`, file type 19 when
    // `fileType` is set.
    com::Ptr<IQzTreeNode> attachContainer(IQzTreeNode* parent, std::string_view name,
                                          bool fileType);

    // record_properties.cpp
    void applyRecordProperties(const CConfigInfoParameter* parameter,
                               const CConfigInfoExtData* descriptor, IQzTreeNode* node);
    void attachContiguousFields(const CConfigInfoParameter& parameter, IQzTreeNode* node);
    void applyParameterToNode(const CConfigInfoExtData& field, const CConfigInfoExtData& element,
                              IQzTreeNode* node, bool asArray);
    void attachStructureFields(const CConfigInfoParameter* parameter,
                               const CConfigInfoExtData* descriptor, IQzTreeNode* node);

    CConfigFileWend45& reader_;
    IQzSymbolicTree* tree_;
    ContiguousState state_;
    // Set while a contiguous field's element type is applied to the field's own node.
    bool onFieldNode_ = false;
    // The parameters being attached, outermost first: a structure field among them would
    // hold its own structure.
    std::set<int32_t> open_;
};

}  // namespace config
