// The process's choice of communications-library binding.
#include "download/tvl_api.h"

#include <atomic>

#include "pelmar_tvl_api.h"

namespace download {
namespace {

// `library` is declared before `api`, so the binding exists before its address becomes the default
// choice.
std::atomic<TvlApi*>& selectedTvlApi() {
    static PelmarTvlApi library;
    static std::atomic<TvlApi*> api{&library};
    return api;
}

}  // namespace

TvlApi& currentTvlApi() {
    return *selectedTvlApi().load(std::memory_order_acquire);
}

// The replaced binding is remembered and put back on destruction, so nested overrides must end in
// reverse order.
TvlApiOverride::TvlApiOverride(TvlApi& api)
    : previous_(selectedTvlApi().exchange(&api, std::memory_order_acq_rel)) {}

TvlApiOverride::~TvlApiOverride() {
    selectedTvlApi().store(previous_, std::memory_order_release);
}

}  // namespace download
