// CConfigFileWend38: the reader of format 3.8 files.
//
// A 3.8 file is a sectioned text file:
//   line 1            the checksum: exactly 4 characters, read as hex (the leading hex digits)
//   [Header Records]  then name=value lines (name before the first '='; both non-empty)
//   [Data Records]    then one 19-field record per line to the end of the file
// Every line after line 1 holds 1 to 511 characters. The checksum is TextChecksum16 (parameter
// 1, from 0) over every line after line 1, in file order. Fifteen header records are required
// (checked in this order): CalibrationVersion (the file version), FileDescriptor (the file
// description), ModuleID, ProductID, ModulePN, MarketID, InterfaceLevel, CreationDate,
// StartBootLoaderVersion, EndBootLoaderVersion, EngineID, FuelSystemID, ByteOrder,
// AddressLength, MfpDataLink; others are kept too. ModulePN, InterfaceLevel and AddressLength
// hold VT_UI4 (0 when not a number), every other record its text.
//
// readConfigFile turns every data record into an item (an 'N' item of size 0 is dropped with a
// warning message), checks the checksum after the last record, links each 'Z' item to its x
// and y axis items and each 'Y' item to its x axis (by name-table number) under
// "WendRelatedAxis", and leaves the stream at its start. attachToTree adds a "ConfigHeaders"
// group (one SymConstant per header record) and a group of the given name with one node per
// item whose activation version <= active version <= deactivation version (ordinal text
// comparison; every item when the active version is empty), an array item also getting an
// "<name>_element" node. Child insertion puts the latest node first, so both groups list their
// nodes in reverse order. The shape flag is not used.
//
// Errors are raised with the texts of this format (E_INVALIDARG for bad files) and every
// operation adds its hop, "CConfigFileWend38::<operation>", on the way out.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "com/variant.h"
#include "util/stream_reader.h"
#include "wend_reader.h"

namespace config {

class CConfigFileWend38 : public WendReader {
  public:
    using HeaderMap = std::map<std::u16string, com::Variant>;

    HRESULT readConfigFile(IStream* stream, int32_t group,
                           com::Ptr<IQzMsgManager> manager) override;
    com::Bstr fileDescription(IStream* stream, bool fromFile) override;
    com::Bstr fileVersion(IStream* stream, bool fromFile) override;
    HRESULT attachToTree(IQzSymbolicTree* tree, std::u16string_view nodeName, BSTR activeVersion,
                         bool shape) override;
    HRESULT readRootVersion(IStream* stream, com::Bstr& version) override;
    HRESULT readRootDescription(IStream* stream, com::Bstr& description) override;
    HRESULT verifyFile(BSTR fileName, BSTR version, IStream* stream) override;

    const HeaderMap& headers() const { return headers_; }

  private:
    // The lines of one pass over the stream, counted from 1; every line after the first
    // must hold 1 to 511 characters.
    class Lines {
      public:
        explicit Lines(IStream* stream) : reader_(stream, kBufferSize) {}
        // False at the end of the data.
        bool next(std::string& line);
        int32_t number() const { return number_; }

      private:
        static constexpr uint32_t kBufferSize = 10000;
        util::CStreamReader reader_;
        int32_t number_ = 0;
    };

    uint16_t ReadCRC(Lines& lines);
    void ReadHeaderRecords(Lines& lines, uint16_t& checksum);
    void ProcessHeaderRecordsSection(Lines& lines, uint16_t& checksum, HeaderMap& map);
    void ReadDataRecords(Lines& lines, uint16_t& checksum, int32_t group, IQzMsgManager* manager);
    void CrossReferTables();
    void PutRelatedAxisInfo(CConfigItemWend* item, bool withYAxis);
    // The text of one header record from a fresh pass over the header section.
    com::Bstr readHeaderText(IStream* stream, std::string_view name);
    void AttachHeaderRecordsToTree(IQzSymbolicTree* tree);
    void AttachParametersToTree(IQzSymbolicTree* tree, std::u16string_view name,
                                std::u16string_view activeVersion);
    void AttachSubArrayItemToTreeNode(IQzSymbolicTree* tree, IQzTreeNode* arrayNode,
                                      IQzSymbolicData* array);

    HeaderMap headers_;
    // X, Y and Z items by name-table number; a later item of the same number replaces one.
    std::map<int32_t, com::Ptr<CConfigItemWend>> axes_;
};

}  // namespace config
