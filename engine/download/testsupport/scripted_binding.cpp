// The component's test build (libdovrel_scripted.so): the component as libdovrel.so builds it,
// with one more entry through which a test puts its scripted communications library in the
// library's place. The binding choice is each library's own, so only this entry reaches the
// copy that component activation loads.
#include <memory>

#include "download/tvl_api.h"

namespace {

// The test's binding while it is chosen; the library's when empty.
std::unique_ptr<download::TvlApiOverride>& chosen() {
    static std::unique_ptr<download::TvlApiOverride> choice;
    return choice;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void dovrelScriptedUseTvl(
    download::TvlApi* api) {
    chosen().reset();
    if (api != nullptr) chosen() = std::make_unique<download::TvlApiOverride>(*api);
}
