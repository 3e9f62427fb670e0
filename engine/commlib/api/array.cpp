// The array facade.
#include "commlib/array.h"

#include <optional>

#include "commlib/array_imp.h"
#include "commlib/config.h"
#include "commlib/config_imp.h"
#include "commlib/module.h"

tvlArray::tvlArray(tvlModule* module, uint16_t arrayToken) {
    tvlConfigImp* factory = nullptr;
    {
        tvlConfig* config = tvlConfig::get();
        if (config == nullptr) return;
        factory = config->obj();
        tvlConfig::release(config);
    }
    // Made without the configuration's lock or this array's, as an item is: the new array
    // asks its module's port for its settings, and a port takes its own lock before the
    // configuration's. Nobody else knows this array yet.
    tvlArrayImp* imp = factory != nullptr ? factory->createArray(this, module, arrayToken) : nullptr;
    // The start-up posts to the module's listeners: no configuration lock is held then.
    init(imp != nullptr ? imp->groupFace() : nullptr);
}

tvlArray::~tvlArray() {
    cleanup();
}

tvlArrayImp* tvlArray::obj() {
    tvlGroupImp* imp = tvlGroup::obj();
    return imp != nullptr ? imp->arrayImp() : nullptr;
}

template <class R, class F>
R tvlArray::forwardArray(R none, F call) {
    tvlLock guard(*this);
    tvlArrayImp* imp = obj();
    return imp != nullptr ? call(*imp) : none;
}

uint16_t tvlArray::getArraySize() {
    return forwardArray(uint16_t(0), [](tvlArrayImp& i) { return i.getArraySize(); });
}
uint16_t tvlArray::maxDimension() {
    return forwardArray(uint16_t(0xFFFF), [](tvlArrayImp& i) { return i.maxDimension(); });
}
uint16_t tvlArray::maxIndex(uint16_t dimension) {
    return forwardArray(uint16_t(0), [&](tvlArrayImp& i) { return i.maxIndex(dimension); });
}
uint16_t tvlArray::getIndex(uint16_t dimension) {
    return forwardArray(uint16_t(0), [&](tvlArrayImp& i) { return i.getIndex(dimension); });
}
TVLStatus tvlArray::setIndex(uint16_t index, uint16_t dimension) {
    return forwardArray(TVL_MEM_ERR, [&](tvlArrayImp& i) { return i.setIndex(index, dimension); });
}
TVLStatus tvlArray::nextIndex(uint16_t dimension) {
    return forwardArray(TVL_MEM_ERR, [&](tvlArrayImp& i) { return i.nextIndex(dimension); });
}
uint16_t tvlArray::getLinearIndex() {
    return forwardArray(uint16_t(0), [](tvlArrayImp& i) { return i.getLinearIndex(); });
}
TVLStatus tvlArray::setLinearIndex(uint16_t linear) {
    return forwardArray(TVL_MEM_ERR, [&](tvlArrayImp& i) { return i.setLinearIndex(linear); });
}
TVLStatus tvlArray::nextLinearIndex() {
    return forwardArray(TVL_MEM_ERR, [](tvlArrayImp& i) { return i.nextLinearIndex(); });
}
TVLStatus tvlArray::search(uint32_t token, const tvlValue& value, uint16_t dimension) {
    tvlModule* module = nullptr;
    {
        tvlLock guard(*this);
        if (tvlGroup::obj() != nullptr) module = tvlGroup::obj()->getModule();
    }
    // The module first: see the lock order of the module.
    std::optional<tvlLock> moduleGuard;
    if (module != nullptr) moduleGuard.emplace(*module);
    return forwardArray(TVL_MEM_ERR,
                        [&](tvlArrayImp& i) { return i.search(token, value, dimension); });
}
uint16_t tvlArray::numFeatures() {
    return forwardArray(uint16_t(0), [](tvlArrayImp& i) { return i.numFeatures(); });
}
uint16_t tvlArray::getFeature(uint16_t position) {
    return forwardArray(uint16_t(0), [&](tvlArrayImp& i) { return i.getFeature(position); });
}
short tvlArray::inFeature(uint16_t feature) {
    return forwardArray(short(0), [&](tvlArrayImp& i) { return i.inFeature(feature); });
}
