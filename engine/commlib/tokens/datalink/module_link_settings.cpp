// The module's data-link settings as the device operators see them (see
// module_link_settings.h): the module file's set options, write method and component
// addresses of the context's module.
#include "commlib/module_link_settings.h"

#include "commlib/module.h"
#include "commlib/module_dla_check.h"
#include "commlib/module_imp.h"

tvlModuleLinkSettings tvlModuleLinkSettingsOf(const tvlModuleDLACheck& context) {
    tvlModuleLinkSettings out;
    auto* module = const_cast<tvlModule*>(dynamic_cast<const tvlModule*>(context.module));
    tvlModuleImp* imp = module != nullptr ? module->obj() : nullptr;
    tvlLocalModule* local = imp != nullptr ? imp->localModule() : nullptr;
    if (local == nullptr) return out;
    const tvlModuleFileInfo& info = local->fileInfo();
    out.setOptions = info.setOptions;
    out.writeMethod = info.writeMethod;
    out.componentAddresses = info.componentAddresses;
    out.module = module;
    out.secured = local->getIsVornConnection() != 0;
    return out;
}
