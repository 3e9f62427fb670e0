// tvlCatalogFile: the file catalogue "filectlg.tvl" of older token files: the module types
// and simulator types with the files that describe them.
//
//   Filename = filectlg.tvl
//   ModuleTypes { ModuleType 20 { Description = "..."  ModuleFile = m20.qzc } }
//   SimulatorTypes { SimulatorType 3 { Description = "..."  ModuleFile = s3.qzc } }
//
// The Filename must name the file itself, case included; a mismatch is the reader's status
// (TVL_FILE_FMT). File names are stored lower-cased. Short-lived: the token file reads the
// two lists and destroys the reader.
#pragma once

#include <vector>

#include "commlib/keyword_params.h"
#include "commlib/token_file_records.h"
#include "fandor/input_file.h"

class tvlCatalogFile : public InputFile {
  public:
    explicit tvlCatalogFile(const tvlString& fileName);

    // Replace the list by one entry per block in file order (type = the block's key); a file
    // without such blocks gives an empty list. Navigation failures are returned.
    TVLStatus readModuleTypes(std::vector<tvlCatalogEntry>& entries);
    TVLStatus readSimulatorTypes(std::vector<tvlCatalogEntry>& entries);

  private:
    static void defineFile(InputFileDef& definition);
    TVLStatus readTypes(uint16_t namedBlock, uint16_t valueBlock,
                        std::vector<tvlCatalogEntry>& entries);

    STRINGParam fileName_;
    STRINGParam description_;
    STRINGParam moduleFile_;
};
