// The in-process name source.
#include "commlib/name_source_imp.h"

#include "commlib/config.h"
#include "commlib/config_imp.h"
#include "commlib/current_config.h"
#include "commlib/entity_name_source.h"
#include "commlib/local_config.h"

// Answers name lookups in one fixed language by passing them on to that language's file in the
// current configuration. The constructor records the language and a good status only if the file
// can be found; otherwise the status stays as the base class left it. Each getter wraps its
// question in a lambda and gives it to ask, which fetches the file again for every call, so no
// file pointer outlives the configuration it came from.
tvlLocalNameSource::tvlLocalNameSource(tvlNameSource* facade, uint16_t language)
    : tvlNameSourceImp(facade) {
    tvlCurrentConfig config;
    if (config.local() != nullptr && config.local()->languageFile(language) != nullptr) {
        language_ = language;
        status_ = TVL_NO_ERROR;
    }
}

// Runs the question against the language file, or returns an empty value if there is no
// configuration, the status is bad or the file is no longer there. The question is evaluated
// before the local config object is destroyed, so it must return a finished value and not keep the
// reference it was given.
template <class F>
tvlValue tvlLocalNameSource::ask(F question) {
    tvlCurrentConfig config;
    tvlLocalConfig* local = config.local();
    if (local == nullptr || status_ != TVL_NO_ERROR) return tvlValue();
    // get holds the configuration's lock, so the catalogue keeps the file while it answers.
    tvlEntityNameSource* file = local->languageFile(language_);
    return file != nullptr ? question(*file) : tvlValue();
}

// Capturing by reference is enough here and in the getters below, because ask calls the lambda
// before it returns.
tvlValue tvlLocalNameSource::getAdapterName(TVLDlaType adapter) {
    return ask([&](tvlEntityNameSource& f) { return f.getAdapterName(adapter); });
}
tvlValue tvlLocalNameSource::getArrayName(uint16_t array, uint16_t qualifier) {
    return ask([&](tvlEntityNameSource& f) { return f.getArrayName(array, qualifier); });
}
tvlValue tvlLocalNameSource::getDetectRuleName(uint16_t rule) {
    return ask([&](tvlEntityNameSource& f) { return f.getDetectRuleName(rule); });
}
tvlValue tvlLocalNameSource::getDevProtName(TVLProtType protocol) {
    return ask([&](tvlEntityNameSource& f) { return f.getDevProtName(protocol); });
}
tvlValue tvlLocalNameSource::getFeatureName(uint16_t feature, uint16_t qualifier) {
    return ask([&](tvlEntityNameSource& f) { return f.getFeatureName(feature, qualifier); });
}
tvlValue tvlLocalNameSource::getJ1587MIDName(uint16_t mid) {
    return ask([&](tvlEntityNameSource& f) { return f.getJ1587MIDName(mid); });
}
// The argument is the language being named; the file that answers is still the one for language_.
tvlValue tvlLocalNameSource::getLanguageName(uint16_t language) {
    return ask([&](tvlEntityNameSource& f) { return f.getLanguageName(language); });
}
tvlValue tvlLocalNameSource::getSetName(uint16_t set) {
    return ask([&](tvlEntityNameSource& f) { return f.getSetName(set); });
}
tvlValue tvlLocalNameSource::getSetValueName(uint16_t set, uint16_t value) {
    return ask([&](tvlEntityNameSource& f) { return f.getSetValueName(set, value); });
}
tvlValue tvlLocalNameSource::getTokenName(uint32_t token, uint16_t qualifier) {
    return ask([&](tvlEntityNameSource& f) { return f.getTokenName(token, qualifier); });
}
tvlValue tvlLocalNameSource::getUnitsAbbrev(uint16_t units) {
    return ask([&](tvlEntityNameSource& f) { return f.getUnitsAbbrev(units); });
}
tvlValue tvlLocalNameSource::getUnitsName(uint16_t units) {
    return ask([&](tvlEntityNameSource& f) { return f.getUnitsName(units); });
}
tvlValue tvlLocalNameSource::getUsageName(uint16_t usage, uint16_t qualifier) {
    return ask([&](tvlEntityNameSource& f) { return f.getUsageName(usage, qualifier); });
}
// The count comes back as a tvlValue, so a missing file gives an empty value and not a count of
// zero.
tvlValue tvlLocalNameSource::getSetCount(uint16_t set) {
    return ask([&](tvlEntityNameSource& f) { return f.getSetCount(set); });
}
tvlValue tvlLocalNameSource::getUnitsFamilyName(uint16_t family) {
    return ask([&](tvlEntityNameSource& f) { return f.getUnitsFamilyName(family); });
}
tvlValue tvlLocalNameSource::getMapName(uint16_t map) {
    return ask([&](tvlEntityNameSource& f) { return f.getMapName(map); });
}
