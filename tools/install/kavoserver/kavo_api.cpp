// Binding the API table by export names.
#include "kavo_api.h"

namespace kavoserver {
namespace {

// Fills a KavoApi table by asking the caller's lookup for one export name after another and
// casting each address to the type of its slot. A name that is not found leaves a null pointer in
// its slot and makes the overall answer false. The lookup yields untyped addresses, so each name
// must be paired with the slot of the right signature by hand.
template <typename F>
bool bind(const std::function<void*(const char*)>& resolve, const char* name, F& slot) {
    void* address = resolve(name);
    slot = reinterpret_cast<F>(address);
    return address != nullptr;
}

}  // namespace

bool bindKavoApi(const std::function<void*(const char* name)>& resolve, KavoApi& api) {
    bool all = true;
    // &= does not short-circuit: after a missing name the later ones are still bound.
    all &= bind(resolve, "KavoAdmIsCompatible", api.admIsCompatible);
    all &= bind(resolve, "KavoAdmInit", api.admInit);
    all &= bind(resolve, "KavoAdmActivate", api.admActivate);
    all &= bind(resolve, "KavoAdmDeactivate", api.admDeactivate);
    all &= bind(resolve, "KavoAdmEnd", api.admEnd);
    all &= bind(resolve, "KavoGetConfigLong", api.getConfigLong);
    all &= bind(resolve, "KavoSetConfigLong", api.setConfigLong);
    all &= bind(resolve, "KavoGetConfigString", api.getConfigString);
    all &= bind(resolve, "KavoInit", api.init);
    all &= bind(resolve, "KavoEnd", api.end);
    all &= bind(resolve, "KavoCheckLoad", api.checkLoad);
    all &= bind(resolve, "KavoLoad", api.load);
    all &= bind(resolve, "KavoOpen", api.open);
    all &= bind(resolve, "KavoClose", api.close);
    all &= bind(resolve, "KavoGetStatus", api.getStatus);
    all &= bind(resolve, "KavoGetError", api.getError);
    all &= bind(resolve, "KavoGetErrorText", api.getErrorText);
    all &= bind(resolve, "KavoGetTextForErrorNumber", api.getTextForErrorNumber);
    all &= bind(resolve, "KavoGetHWNumber", api.getHWNumber);
    all &= bind(resolve, "GetSoftwareInfos", api.getSoftwareInfos);
    return all;
}

}  // namespace kavoserver
