// The module's data-link settings as the device operators see them (see
// module_link_settings.h). Until modules keep their file description here, every context
// answers as one without module.
#include "commlib/module_link_settings.h"

#include "commlib/module_dla_check.h"

tvlModuleLinkSettings tvlModuleLinkSettingsOf(const tvlModuleDLACheck& context) {
    (void)context;
    return tvlModuleLinkSettings{};
}
