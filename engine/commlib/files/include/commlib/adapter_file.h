// tvlAdapterFile: the adapter file "dla.tvl" of older token files: per adapter type the
// protocol setups it supports. An adapter lists its protocols (DeviceProtocol = 0 2); a
// DevProt block of a protocol inside the adapter gives one setup per channel it lists (none:
// channel 0) and that protocol's adapter baud rate; a protocol without DevProt block gives one
// setup without channel. The adapter's BaudRate is every setup's PC baud rate.
//
//   Filename = dla.tvl
//   Adapters {
//     Adapter 4 {
//       Description = "..."   BaudRate = 9600   DeviceProtocol = 0 2
//       DevProt 0 { BaudRate = 250000   Channel = 1 2 }
//     }
//   }
//   DeviceProtocols { DevProt 0 { Description = "..." } }
//
// The Filename must name the file itself, case included. A file that failed keeps its status
// and offers no rows. Short-lived: the token file copies the rows and destroys the reader.
#pragma once

#include <cstdint>
#include <vector>

#include "commlib/keyword_params.h"
#include "commlib/link_types.h"
#include "commlib/token_file_records.h"
#include "fandor/input_file.h"

struct tvlAdapterRow {
    std::vector<tvlAdapterInfo> setups;
    int32_t type = 0;  // TVLDlaType
};

class tvlAdapterFile : public InputFile {
  public:
    explicit tvlAdapterFile(const tvlString& fileName);

    uint16_t numRows() const { return uint16_t(rows_.size()); }
    // The row's type and setups; TVL_INV_INDEX at or beyond numRows().
    TVLStatus copyRow(uint16_t index, tvlAdapterRow& row) const;

  private:
    static void defineFile(InputFileDef& definition);
    TVLStatus load();
    TVLStatus loadAdapter(tvlAdapterRow& row);

    STRINGParam fileName_;
    STRINGParam description_;
    IntParam<uint32_t> baudRate_;
    IntParamArr<int32_t> protocols_;
    IntParamArr<uint16_t> channels_;
    IntParam<uint32_t> protocolBaudRate_;
    STRINGParam protocolDescription_;
    std::vector<tvlAdapterRow> rows_;
    uint16_t defaultChannel_ = 0;
};
