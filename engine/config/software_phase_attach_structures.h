// SoftwarePhaseAttachStructures: attaches the data structures the product database lists for
// one product and software phase (fault tables, data plates, audit trails, data blocks) to a
// symbolic tree, for the component's AttachStructures. One object serves one call.
//
// The products selector is read by position: the product identifier is the three characters
// after the first apostrophe at or after "@name"; the phase, when "@phase" occurs, runs from
// eight characters after it to the last apostrophe of the selector (else it is empty). So
// "@name='ABC' and @phase='P1'" names product ABC, phase P1.
//
// Each structure's definition (and its bit mapping, unless that is "NULL") is a `parameter`
// element in the type-descriptor vocabulary: its `data_type` becomes a node through a new
// ConfigFile component's TransformDescriptor ("xsi:" prefixes removed first), named by the
// parameter's `name`, and is inserted as the first child of the group node (by default
// "DataStructures", made and added to the tree when the tree has no node of that name), so the
// group lists the last structure first, a bit mapping before its definition. The new node takes
// IndexTable, NameTableName, AddressingOffset, Address and SubfileNumber of the item at the
// structure's location (a dotted path in the tree), with these exceptions:
//   "ConfigFile.Fault_Data_Table"  not in the tree: NameTableName 37, nothing else;
//   "ConfigFile.DAT_PLAT"          file type 'R': Address 0x97AF, AddressingOffset 0;
//   "ConfigFile.AUD_TRL"           file type 'R': Address 0x9766, AddressingOffset 0;
//   "ConfigFile.BLOKDATA"          a product of the first BLOKDATA list: Address 0xD000, of the
//                                  second: Address 0x14000, AddressingOffset 0 (both lists are
//                                  QUENFOLD.INI [BLOKDATA] Products1 and Products2, identifiers
//                                  separated by commas or blanks, empty by default).
// Any other location the tree does not hold fails ("Invalid loc defined for the datastructure.
// Failed to retrieve <location> from the symbolic tree"). Failures are raised
// (kernel/error_report.h); nodes inserted before a failure stay, as does the group node.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "com/automation.h"
#include "com/ptr.h"
#include "com/variant.h"
#include "config/symbolic_init.h"
#include "kernel/logger.h"
#include "kernel/msg_manager.h"
#include "metadata/metadata.h"

namespace config {

class SoftwarePhaseAttachStructures {
  public:
    // The caller's logger and message object (either may be null); the product metadata is
    // made by ProgID "Halvard.Metadata".
    SoftwarePhaseAttachStructures(com::Ptr<IQzLog> logger, com::Ptr<IUnknown> messages);
    virtual ~SoftwarePhaseAttachStructures();
    SoftwarePhaseAttachStructures(const SoftwarePhaseAttachStructures&) = delete;
    SoftwarePhaseAttachStructures& operator=(const SoftwarePhaseAttachStructures&) = delete;

    void AttachStructures(IQzSymbolicTree* tree, BSTR groupName, BSTR productsSelector,
                          int32_t group);

    // The product identifier and the phase of a selector.
    static std::pair<std::u16string, std::u16string> parseProductsSelector(
        std::u16string_view selector);
    // The parameter's `name` and the XML of its `data_type` element.
    std::pair<com::Bstr, com::Bstr> createDataStructureNode(BSTR definition);

  private:
    // Where a definition goes: the location item's values.
    struct Location {
        int32_t indexTable = 0;
        int32_t nameTable = 0;
        com::Variant addressingOffset;
        com::Variant address;
        int16_t subfile = 0;
        bool special = false;
    };

    Location locate(IQzSymbolicTree* tree, const com::Bstr& location,
                    const std::u16string& product);
    void attachDefinition(IQzSymbolicTree* tree, IQzSymbolicInit* configFile,
                          IQzTreeNode* groupNode, const Location& location, BSTR definition);
    void trace(const std::string& text);
    void postMessage(const char* text, const char* function);

    com::Ptr<IQzLog> logger_;
    com::Ptr<IUnknown> messages_;
    int32_t group_ = 0;
    com::Ptr<IQzMetaData> metadata_;
};

}  // namespace config
