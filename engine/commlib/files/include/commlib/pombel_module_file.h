// tvlPombelModuleFile: the text module file (.pombel) beside an older compiled module file:
// the module's tokens with their names and usages. The compiled module file reads its usages
// from it; the Pombel token file reads per-module token names from it.
//
//   Filename = m20.pombel        LastModDate = 3/14/2004
//   MinTokenFileDate = 1/1/2003  Type = 20
//   Tokens { Token 1001 { Name = "Engine speed"  Usage = 1 3 } }
//
// The Filename must name the file itself, compared without regard to case. A file that
// failed keeps its status ("<path>: Format error in text file" follows the fault's own
// message) and offers no tokens or usages. A usage holds at most 65535 tokens, a file at most
// 65535 token blocks: beyond, the load stops with TVL_MEM_ERR. Every operation holds the
// object's lock.
#pragma once

#include <cstdint>
#include <vector>

#include "commlib/keyword_params.h"
#include "commlib/module_file_info.h"
#include "commlib/sync.h"
#include "fandor/input_file.h"

struct tvlPombelTokenRecord {
    enum : uint8_t { kName = 0x1, kUsages = 0x2 };

    uint8_t flags = 0;
    tvlString name;
    uint32_t token = 0;
    std::vector<uint16_t> usages;
};

struct tvlPombelUsage {
    uint16_t usage = 0;
    std::vector<uint32_t> tokens;  // in file order
};

class tvlPombelModuleFile : public InputFile, public tvlSynchronous {
  public:
    explicit tvlPombelModuleFile(const tvlString& fileName);

    const tvlModuleFileInfo& fileInfo() const { return info_; }
    // The first record of the token; TVL_INV_TKN when the file has none.
    TVLStatus tokenRecord(uint32_t token, tvlPombelTokenRecord& record);
    // The usage's tokens; TVL_NO_VAL when no token has the usage.
    TVLStatus usageTokens(uint16_t usage, tvlPombelUsage& out) const;
    // The usage number at that position of the ascending list; 0 beyond it.
    uint16_t usageAt(uint16_t index) const;
    uint16_t numUsages() const;

  private:
    static void defineFile(InputFileDef& definition);
    TVLStatus load();
    TVLStatus loadTokens();
    TVLStatus addUsage(uint16_t usage, uint32_t token);

    tvlModuleFileInfo info_;
    std::vector<tvlPombelTokenRecord> tokens_;
    std::vector<tvlPombelUsage> usages_;  // ascending by usage
    uint32_t lastToken_ = 0;
    size_t lastIndex_ = 0;
};
