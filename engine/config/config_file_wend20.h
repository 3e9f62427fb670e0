// ConfigFileWend20: the reader of format 2.0 files.
//
// A 2.0 file is a plain line file without sections. Each line is taken by its length:
//   more than 1026 characters   refused (E_INVALIDARG)
//   1 to 4 characters           a checksum line, read as hex; the last one counts
//   5 or more                   summed into the file checksum (TextChecksum16, parameter 1,
//                               from 0), then by its trimmed text: ';...' a comment (the last
//                               one read is the file description), exactly 5 characters the
//                               date line YYDDD (the file version, as MMDDYY, when it
//                               converts), 6 or fewer ignored, 7 or more a 15-field record.
// A file without a checksum line compares its sum with 0. Until a comment line is read the
// description is "Halvard KZF file of version 2.0".
//
// readConfigFile turns every record into an item (an 'N' item of size 0 is dropped with a
// warning message), checks the checksum, and links tables to their axes under
// "WendRelatedAxis": a 'Z' item n gets [the 'X' item whose RelatedAxis is n, the 'Y' item whose
// RelatedAxis is n] (empty where missing), a 'Y' item with RelatedAxis r that no 'X' item shares
// gets [the item whose name-table number is r]. attachToTree adds a "ConfigHeaders" group with
// the one header record InterfaceLevel = "20" and a group of the given name with one node per
// item active on the given YYDDD date (every item when the date is empty, none when it does not
// convert), an array item also getting an "<name>_element" node; later nodes come first. The
// shape flag is not used.
//
// The reader also answers the file's version (its first date line) and description (its first
// comment line) from the stream, and checks a file against an expected version (YYDDD is
// taken as MMDDYY) and against the checksum on its first line.
#pragma once

#include <cstdint>
#include <map>

#include "wend_reader.h"

namespace config {

class ConfigFileWend20 : public WendReader {
  public:
    ConfigFileWend20();

    HRESULT readConfigFile(IStream* stream, int32_t group,
                           com::Ptr<IQzMsgManager> manager) override;
    com::Bstr fileDescription(IStream* stream, bool fromFile) override;
    com::Bstr fileVersion(IStream* stream, bool fromFile) override;
    HRESULT attachToTree(IQzSymbolicTree* tree, std::u16string_view nodeName, BSTR activeVersion,
                         bool shape) override;
    HRESULT readRootVersion(IStream* stream, com::Bstr& version) override;
    HRESULT readRootDescription(IStream* stream, com::Bstr& description) override;
    HRESULT verifyFile(BSTR fileName, BSTR version, IStream* stream) override;

  private:
    void readRecord(const std::string& record, int32_t group, IUnknown* messageObject);
    void linkTables();
    void attachElement(IQzSymbolicTree* tree, IQzTreeNode* arrayNode, IQzSymbolicData* array);
    void ensureLogger();

    using AxisMap = std::map<int32_t, com::Ptr<CConfigItemWend>>;
    AxisMap byNameTable_;     // X, Y and Z items by name-table number
    AxisMap xByRelatedAxis_;  // X items by RelatedAxis (> 0)
    AxisMap yByRelatedAxis_;  // Y items by RelatedAxis (> 0)
};

}  // namespace config
