// The name source facade.
#include "commlib/name_source.h"

#include "commlib/config.h"
#include "commlib/config_imp.h"
#include "commlib/name_source_imp.h"

// Gives access to names by forwarding each lookup to an implementation made for one language. The
// constructor creates that implementation through the current configuration and registers the
// source there; the destructor undoes both in reverse. Lookups run under the source's lock and
// return a default tvlValue when there is no implementation, so they do not report an error
// themselves. verify() is the call that tells whether an implementation exists.
tvlNameSource::tvlNameSource(uint16_t language) {
    tvlLock guard(*this);
    tvlConfig* config = tvlConfig::get();
    if (config == nullptr) return;  // made while no configuration exists: it has none
    if (config->obj() != nullptr) {
        imp_ = config->obj()->createNameSource(this, language);
        // Comes after the creation so that the configuration does not get a source whose imp_ is
        // still unset. It runs even if the factory returned null.
        config->obj()->addNameSource(this);
    }
    tvlConfig::release(config);
}

tvlNameSource::~tvlNameSource() {
    // The source's lock comes first and the configuration second, the same order as in the
    // constructor.
    tvlLock guard(*this);
    tvlConfig* config = tvlConfig::get();
    // Registered even without implementation, so removed in any case.
    if (config != nullptr && config->obj() != nullptr) config->obj()->removeNameSource(this);
    // Deleted after the removal, so the configuration no longer lists the source when its
    // implementation goes. Deleting null has no effect, which covers a source that never got one.
    delete imp_;
    imp_ = nullptr;
    // The configuration is held until the implementation has been destroyed.
    tvlConfig::release(config);
}

// The result type is fixed to tvlValue, so this fits the lookups but not language() or verify(),
// which do their own locking and testing.
template <class F>
tvlValue tvlNameSource::forward(F call) {
    tvlLock guard(*this);
    return imp_ != nullptr ? call(*imp_) : tvlValue();
}

tvlValue tvlNameSource::getAdapterName(TVLDlaType adapter) {
    return forward([&](tvlNameSourceImp& i) { return i.getAdapterName(adapter); });
}
tvlValue tvlNameSource::getArrayName(uint16_t array, uint16_t qualifier) {
    return forward([&](tvlNameSourceImp& i) { return i.getArrayName(array, qualifier); });
}
tvlValue tvlNameSource::getDetectRuleName(uint16_t rule) {
    return forward([&](tvlNameSourceImp& i) { return i.getDetectRuleName(rule); });
}
tvlValue tvlNameSource::getDevProtName(TVLProtType protocol) {
    return forward([&](tvlNameSourceImp& i) { return i.getDevProtName(protocol); });
}
tvlValue tvlNameSource::getFeatureName(uint16_t feature, uint16_t qualifier) {
    return forward([&](tvlNameSourceImp& i) { return i.getFeatureName(feature, qualifier); });
}
tvlValue tvlNameSource::getJ1587MIDName(uint16_t mid) {
    return forward([&](tvlNameSourceImp& i) { return i.getJ1587MIDName(mid); });
}
tvlValue tvlNameSource::getLanguageName(uint16_t language) {
    return forward([&](tvlNameSourceImp& i) { return i.getLanguageName(language); });
}
tvlValue tvlNameSource::getSetName(uint16_t set) {
    return forward([&](tvlNameSourceImp& i) { return i.getSetName(set); });
}
tvlValue tvlNameSource::getSetValueName(uint16_t set, uint16_t value) {
    return forward([&](tvlNameSourceImp& i) { return i.getSetValueName(set, value); });
}
tvlValue tvlNameSource::getTokenName(uint32_t token, uint16_t qualifier) {
    return forward([&](tvlNameSourceImp& i) { return i.getTokenName(token, qualifier); });
}
tvlValue tvlNameSource::getUnitsAbbrev(uint16_t units) {
    return forward([&](tvlNameSourceImp& i) { return i.getUnitsAbbrev(units); });
}
tvlValue tvlNameSource::getUnitsName(uint16_t units) {
    return forward([&](tvlNameSourceImp& i) { return i.getUnitsName(units); });
}
tvlValue tvlNameSource::getUsageName(uint16_t usage, uint16_t qualifier) {
    return forward([&](tvlNameSourceImp& i) { return i.getUsageName(usage, qualifier); });
}
// Even the count comes as a tvlValue. Without an implementation the caller gets a default value,
// not a number 0 made here.
tvlValue tvlNameSource::getSetCount(uint16_t set) {
    return forward([&](tvlNameSourceImp& i) { return i.getSetCount(set); });
}
tvlValue tvlNameSource::getUnitsFamilyName(uint16_t family) {
    return forward([&](tvlNameSourceImp& i) { return i.getUnitsFamilyName(family); });
}
tvlValue tvlNameSource::getMapName(uint16_t map) {
    return forward([&](tvlNameSourceImp& i) { return i.getMapName(map); });
}

// A 0 is also the answer when there is no implementation.
uint16_t tvlNameSource::language() const {
    tvlLock guard(*this);
    return imp_ != nullptr ? imp_->language() : 0;
}

// TVL_MEM_ERR means that no implementation was made; otherwise the implementation's own check
// decides.
TVLStatus tvlNameSource::verify() const {
    tvlLock guard(*this);
    return imp_ != nullptr ? imp_->verify() : TVL_MEM_ERR;
}
