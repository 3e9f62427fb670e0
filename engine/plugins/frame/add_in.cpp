// Add-in chaining: loading a second plug-in library and handing Push, Pop and Run to it.
#include "base/loader_calls.h"
#include "frame/interface_exception.h"
#include "frame/plugin_interface.h"

namespace frame {
namespace {

// Only a plain library name: a folder or ".." could reach any library on the machine.
bool plainName(const std::string& name) {
    // Two dots are refused anywhere in the name, so "a..b" fails as well as "../a".
    return name.find_first_of("/\\") == std::string::npos && name.find("..") == std::string::npos;
}

}  // namespace

// True means the request was handled here and `result` is the answer for the host; false makes
// hostRun go on to the plug-in's own onRun.
KAVO_CALLS_LOADED_CODE bool CPluginInterface::controlAddIn(uint32_t functionId, int32_t& result) {
    switch (functionId) {
        case ADDIN_LOAD: {
            // The name is popped before the version, so the host must push the version first.
            std::string name = CStringValue(pop()).asText();
            uint32_t version = CLongValue(pop()).value();
            // With a library already loaded the new name is ignored, but its init still runs again
            // with the new version.
            if (!addInLoaded()) loadAddIn(name);
            result = addIn_.init(version);
            return true;
        }
        case ADDIN_UNLOAD:
            unloadAddIn();
            result = 0;
            return true;
        case ADDIN_ACTIVATE:
            if (!addInLoaded())
                throw CInterfaceException(
                    sarabel::kErrorGeneral,
                    message("controlAddIn", "Activate request, but addin is not loaded"));
            // Loading alone does not route calls to the add-in; this flag does.
            addInActive_ = true;
            result = 0;
            return true;
        case ADDIN_DEACTIVATE:
            // The library stays loaded, so it can be activated again without another load.
            addInActive_ = false;
            result = 0;
            return true;
        default:
            if (!addInLoaded() || !addInActive_) return false;
            result = addIn_.run(functionId);
            return true;
    }
}

void CPluginInterface::loadAddIn(const std::string& name) {
    // The name "calc" becomes "calc32.dll".
    std::string file = name + "32.dll";
    auto fail = [&](const std::string& text) {
        // Unloading first means a failed load leaves no module and no partly bound entries behind.
        unloadAddIn();
        return CInterfaceException(sarabel::kErrorGeneral, message("loadAddIn", text));
    };
    // Looked for beside this plug-in (the module holding plainName), then on the library path.
    if (plainName(name))
        addIn_.module = win::loadLibraryFor(file, reinterpret_cast<const void*>(&plainName));
    // A refused name never reaches the loader and ends here too, with the module still null.
    if (addIn_.module == nullptr) throw fail("Unable to load " + file);
    auto bind = [&](const char* entry) {
        void* address = win::getProcAddress(addIn_.module, entry);
        if (address == nullptr) throw fail(std::string(entry) + " does not exist in " + file);
        return address;
    };
    addIn_.init = reinterpret_cast<sarabel::InitFunction>(bind(sarabel::kInitName));
    addIn_.push = reinterpret_cast<sarabel::PushFunction>(bind(sarabel::kPushName));
    addIn_.run = reinterpret_cast<sarabel::RunFunction>(bind(sarabel::kRunName));
    addIn_.pop = reinterpret_cast<sarabel::PopFunction>(bind(sarabel::kPopName));
}

void CPluginInterface::unloadAddIn() {
    if (addIn_.module != nullptr) win::freeLibrary(addIn_.module);
    // The entry pointers lead into the freed library, so they are cleared together with the
    // module.
    addIn_ = AddIn{};
    addInActive_ = false;
}

}  // namespace frame
