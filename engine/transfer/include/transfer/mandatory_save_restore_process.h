// CMandatorySaveRestoreProcess: the adjustment process that, when a Wend 4.5 module is
// recalibrated, reads the parameters the module's configuration marks as mandatory to keep
// before the download and writes them back after it.
//
// A parameter is kept when it is a direct child of ConfigFile flagged
// "mandatory_save_and_restore" and its identifier is listed under the Parameters of one of the
// module's _Supported_TIS_IDs. Nothing is kept outside a recalibration (mode 2, diagnostic
// 251), or when the product identifiers differ and the user cancels (diagnostic 200; the
// download goes on, the restore does nothing). A parameter that cannot be read or written is
// put to the user (diagnostic 63): Cancel while saving fails PreProcess with E_FAIL, while
// restoring it ends the restore.
#pragma once

#include <string_view>
#include <vector>

#include "transfer/adjustment_process.h"

namespace transfer {

class CMandatorySaveRestoreProcess : public CAdjustmentProcess {
  public:
    using CAdjustmentProcess::CAdjustmentProcess;

    HRESULT PreProcess(com::Ptr<IQzAmbrel>& source, com::Ptr<IQzAmbrel>& destination) override;
    HRESULT PostProcess(com::Ptr<IQzAmbrel>& source, com::Ptr<IQzAmbrel>& destination) override;

    bool reEvaluateCanSaveRestore(com::Ptr<IQzAmbrel>& source, com::Ptr<IQzAmbrel>& destination);
    HRESULT SaveParameters(com::Ptr<IQzAmbrel>& destination);

  private:
    void logNote(const std::string& text, int32_t line) const;
    // Diagnostic 63 (OK/Cancel, warning); true when the user cancelled.
    bool askAboutParameter(std::u16string_view text, std::u16string_view signature, int32_t line);

    std::vector<com::Ptr<IQzCalEntity>> saved_;
};

}  // namespace transfer
