// The program's API table: the exports of the interface API it links.
#include "kavo_server.h"
#include "kavolib/kavolib.h"

namespace kavoserver {

// Fills the same table with functions named directly in the code, so the compiler checks each one
// against its slot's signature and no lookup can fail at run time. A slot left out here would stay
// null through the table's default initialisers.
KavoApi linkedKavoApi() {
    KavoApi api;
    api.admIsCompatible = KavoAdmIsCompatible;
    api.admInit = KavoAdmInit;
    api.admActivate = KavoAdmActivate;
    api.admDeactivate = KavoAdmDeactivate;
    api.admEnd = KavoAdmEnd;
    api.getConfigLong = KavoGetConfigLong;
    api.setConfigLong = KavoSetConfigLong;
    api.getConfigString = KavoGetConfigString;
    api.init = KavoInit;
    api.end = KavoEnd;
    api.checkLoad = KavoCheckLoad;
    api.load = KavoLoad;
    api.open = KavoOpen;
    api.close = KavoClose;
    api.getStatus = KavoGetStatus;
    api.getError = KavoGetError;
    api.getErrorText = KavoGetErrorText;
    api.getTextForErrorNumber = KavoGetTextForErrorNumber;
    api.getHWNumber = KavoGetHWNumber;
    api.getSoftwareInfos = GetSoftwareInfos;
    return api;
}

}  // namespace kavoserver
