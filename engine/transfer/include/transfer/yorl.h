// The interface of the calibration transfer service ("Halvard.QzYorl", libyorl) that its
// clients call, with the type library's identities. The message identifiers the service posts
// are in transfer/yorl_messages.h.
//
// IQzYorl (dual; DISPIDs IsProductSupported 1, ExecuteDownload 4, ExecuteUpload 5, Cancel 6):
// - ExecuteDownload moves the calibration of the source server (over a calibration image) into
//   the module behind the destination server (over an open device), as the job XML says;
// - ExecuteUpload reads the module behind the source server into the calibration file;
// - IsProductSupported answers VT_BOOL whether the product database knows the identifier;
// - Cancel asks a running transfer (of another thread) to stop; the transfer then returns
//   E_ABORT "The calibration transfer was canceled.".
// The object also offers IQzAssignMsgGroup: the group its messages carry.
#pragma once

#include <cstdint>

#include "caldata/ambrel.h"
#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "transfer/yorl_messages.h"

struct IQzYorl : IDispatch {
    virtual HRESULT IsProductSupported(BSTR ProductID, VARIANT* bSupported) = 0;
    virtual HRESULT ExecuteDownload(IQzAmbrel* pAmbrelSource, IQzAmbrel* pAmbrelDestination,
                                    BSTR xmlConfiguration) = 0;
    virtual HRESULT ExecuteUpload(IQzAmbrel* pAmbrelSource, BSTR calFilePath, BSTR xmlString) = 0;
    virtual HRESULT Cancel() = 0;

  protected:
    ~IQzYorl() = default;
};
KAVO_DECLARE_IID(IQzYorl, "1070B29B-0C45-11D6-8A72-0004AC965C2E");
KAVO_DISPATCH_TABLE(IQzYorl, com::method<&IQzYorl::IsProductSupported>("IsProductSupported", 1),
                    com::method<&IQzYorl::ExecuteDownload>("ExecuteDownload", 4),
                    com::method<&IQzYorl::ExecuteUpload>("ExecuteUpload", 5),
                    com::method<&IQzYorl::Cancel>("Cancel", 6));

namespace transfer {

inline constexpr GUID LIBID_QzLYorlLib = com::makeGuid("54589DE4-B090-11D6-A141-0004AC9631B0");
inline constexpr CLSID CLSID_QzYorl = com::makeGuid("54589DF1-B090-11D6-A141-0004AC9631B0");

}  // namespace transfer
