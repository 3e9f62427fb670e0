// DescriptorTransform: one turning of a type-descriptor text into a configuration item and its
// node, for CConfigFileWend45::transformDescriptor.
//
// A descriptor is a `data_type` element, or a `parameter` element holding one (its `name`
// names the item when no name is given; its `id`, `ntn`, `offset`, `description`,
// `release_status`, `accessible_by_id`, `group_ids` and the listed children of
// `prod_accessible` and `offline_accessible` set identity and dictionary entries; other
// children add nothing). The `type` attribute gives the kind; value elements are found as the
// first descendant of their name, so a value the element lacks comes from a nested element
// type. Compound kinds get child nodes, each built, with its own properties, and appended in
// document order before the parent's own properties are set:
//   Array, Table, X/Y/Z_Axis     a node per element type ("element_type");
//   Contiguous_Structure         a node per `contiguous_field`, each addressed relative to the
//                                field before it; a counted field becomes an array named
//                                after the field, an uncounted field whose element type is an
//                                Array, Structure or Contiguous_Structure cannot be converted
//                                (E_FAIL), one with no element type at all gets SymUnknown;
//   Structure                    a copy of the tree's node of each `field_parm_ids` identifier
//                                (sharing its items), or an "Unknown" placeholder of that ID.
// With a node given, its item is filled and no node is made; otherwise the new node comes back
// unplaced. A failure leaves the nodes built so far under the new node, which is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "com/ptr.h"
#include "symtree/symbolic_tree.h"
#include "tree_building.h"
#include "xml/dom.h"

namespace config {

class CConfigFileWend45;

class DescriptorTransform {
  public:
    DescriptorTransform(CConfigFileWend45& reader, IQzSymbolicTree* tree)
        : reader_(reader), tree_(tree) {}

    // S_OK; failures are raised (kernel/error_report.h).
    HRESULT transformDescriptor(BSTR descriptor, BSTR name, IQzTreeNode** node);

  private:
    // What one level of the transform knows of the parameter it builds.
    struct Record {
        std::u16string name;
        int32_t id = -1;
        int32_t kind = 0;
    };

    void applyParameterChildren(IXMLDOMNode* parameter, IQzSymbolicData* item);
    // Builds the node (buildNode) and appends it as the last child of `parent`, if any.
    void buildDescriptorNode(IQzTreeNode* parent, Record& record, IQzTreeNode* node,
                             IXMLDOMNode* typeElement);
    // The node's children, then its own properties.
    void buildNode(Record& record, IQzTreeNode* node, IXMLDOMNode* typeElement);
    void buildChildren(Record& record, IQzTreeNode* node, IXMLDOMNodeList* children,
                       const std::u16string& structurePrefix);
    void attachStructureFields(IQzTreeNode* node, IXMLDOMNode* typeElement);
    void applyTypeProperties(Record& record, IXMLDOMNode* typeElement, IQzTreeNode* node,
                             bool outsideContiguous);
    void applyContiguousField(Record& record, IXMLDOMNode* field, IQzTreeNode* node);
    void appendSubtreeCopy(IQzTreeNode* parent, IQzTreeNode* source);

    // The text of the first descendant element `name` (empty when none).
    std::u16string valueOf(IXMLDOMNode* element, std::string_view name);
    std::u16string attributeOf(IXMLDOMNode* element, std::string_view name);
    // The kind code of the element's `type` attribute.
    int32_t kindOf(IXMLDOMNode* element);
    // The direct child element `name`, or null; a failed query raises `failure`.
    com::Ptr<IXMLDOMNode> childElement(IXMLDOMNode* element, std::string_view name,
                                       const char* failure);

    CConfigFileWend45& reader_;
    IQzSymbolicTree* tree_;
    ContiguousState state_;
};

}  // namespace config
