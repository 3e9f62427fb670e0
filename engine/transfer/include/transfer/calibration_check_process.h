// CCalibrationCheckProcess: the adjustment process that, before a Wend 3.8 or Wend 4.5
// download, checks that the calibration fits the module: product identifier, module name,
// boot-loader version range and harness key input. Each mismatch is put to the user as an
// OK/Cancel diagnostic; OK (or no answer at all) lets the download go on, anything else ends
// PreProcess with E_FAIL and the mismatch's sentence, and no later check runs.
//
// Which checks run: calibration type 7 the module name and boot-loader range (by Mfp); type 8
// in mode 2 (recalibration) the product identifier, then the boot-loader range from the
// module's own entity and the harness key from its entity; type 8 otherwise the boot-loader
// range and harness key by Mfp reads; any other type none (only progress 66 and 67).
//
// Versions are compared as numbers: a dotted text a.b.c.d becomes the digits of its four
// fields, two at least each (a shorter text repeats its last field), a version read by Mfp
// is the decimal reading of its hexadecimal text. The harness-key check passes silently when
// one of its entities is missing or unreadable.
//
// A cancel before PreProcess makes it answer S_OK at once; each check but the Wend 3.8 and
// harness-key ones passes at once when cancelled.
#pragma once

#include <cstdint>
#include <string_view>

#include "transfer/adjustment_process.h"

namespace transfer {

// The module values a direct Mfp read fetches (their number, length, read type and result
// type are the process's). The checks read items 2, 3 and 9; items 4 and 10 are texts.
enum class HardCodedParameterEnum : int32_t {
    Entry24 = 1,
    BootLoaderVersion = 2,
    ModuleNameId = 3,
    AddressText = 4,
    Entry1 = 5,
    Entry72 = 6,
    Entry11 = 7,
    Entry12 = 8,
    HarnessKeyInputStatus = 9,
    Entry5Text = 10,
    Entry16 = 11,
};

class CCalibrationCheckProcess : public CAdjustmentProcess {
  public:
    using CAdjustmentProcess::CAdjustmentProcess;

    HRESULT PreProcess(com::Ptr<IQzAmbrel>& source, com::Ptr<IQzAmbrel>& destination) override;

    // The number of a dotted version text (1.2.3.4 -> 1020304).
    static int32_t DottedVersionNumber(std::string_view text);
    // Reads the item from the server's module: items 4 and 10 as VT_BSTR (the bytes up to the
    // first zero byte), the others as VT_I4 (the bytes most significant first); another item
    // reads nothing. A read that fails or ends without success raises E_FAIL "Failed to fetch
    // MFP parameter.".
    HRESULT GetMfpParameterValue(IQzAmbrel* server, HardCodedParameterEnum item, VARIANT* value);

  private:
    using Server = com::Ptr<IQzAmbrel>;
    bool CheckVornProductCompatibility(Server& source, Server& destination);
    bool CheckVornModuleCompatibility(Server& source, Server& destination);
    bool CheckMfpModuleCompatibility(Server& source, Server& destination);
    bool CheckWend38ModuleCompatibility(Server& source, Server& destination, int32_t type);
    bool CheckBootLoaderVersionCompatibility(Server& source, Server& destination, int32_t type,
                                             bool isRecal);
    bool ModuleHarnessKeyCompatibleCheck(Server& source, Server& destination, int32_t checkType);
    bool CheckECMNameIDCompatibility(Server& source, Server& destination, int32_t type,
                                     bool isRecal);
    // Puts the mismatch to the user; raises E_FAIL `sentence` unless the answer lets it pass.
    void askToContinue(int32_t identifier, std::u16string_view sentence,
                       std::initializer_list<std::pair<const char*, std::u16string_view>> values,
                       std::u16string_view signature, int32_t line);
    int32_t mfpValue(IQzAmbrel* server, HardCodedParameterEnum item);
};

}  // namespace transfer
