// The configuration interface's own part: list membership, registration lists and the
// password scrambler.
#include "commlib/config_imp.h"

#include <algorithm>
#include <new>
#include <vector>

#include "commlib/config.h"
#include "commlib/config_list.h"
#include "commlib/password_scrambler.h"
#include "commlib/platform.h"

namespace {

// Keeps the registration lists of one configuration and enters that configuration in the
// process-wide list for as long as this object lives. The add and remove methods share two list
// helpers and run under the facade's lock. The lists hold plain pointers, so dropping an entry
// never deletes the object behind it.
template <class T>
TVLStatus append(std::vector<T*>& list, T* element) {
    // Stops at 65535 entries, so a count still fits in 16 bits. Duplicates are not looked for: an
    // element added twice is listed twice.
    if (list.size() >= 0xFFFF) return TVL_MEM_ERR;
    try {
        list.push_back(element);
    } catch (const std::bad_alloc&) {
        return TVL_MEM_ERR;
    }
    return TVL_NO_ERROR;
}

template <class T>
TVLStatus removeFrom(std::vector<T*>& list, T* element) {
    auto it = std::find(list.begin(), list.end(), element);
    if (it == list.end()) return TVL_NO_VAL;
    // Takes out the first occurrence only; an element added twice needs two removals.
    list.erase(it);
    return TVL_NO_ERROR;
}

// The value's bytes multiplied by `factor`, as a byte string; untyped for an empty value.
tvlValue scrambled(const tvlValue& value, uint8_t factor) {
    tvlValue result;
    const uint16_t size = value.getType().size;
    const unsigned char* data = value.asBinary();
    if (size == 0 || data == nullptr) return result;
    std::vector<uint8_t> bytes;
    try {
        bytes.assign(data, data + size);
    } catch (const std::bad_alloc&) {
        // Running out of memory gives the same untyped result as an empty value, so a caller
        // cannot tell the two apart.
        return result;
    }
    tvlScrambleBytes(bytes.data(), bytes.size(), factor);
    if (result.setValue(bytes.data(), size) != TVL_NO_ERROR) result.reset();
    return result;
}

}  // namespace

tvlConfigImp::tvlConfigImp(tvlConfig* facade)
    : facade_(facade), processId_(tvlProcessId()), threadId_(tvlThreadId()) {
    // A constructor cannot return a status, so a full list or failed allocation is kept in
    // status_.
    status_ = tvlConfigList::insertFront(facade, processId_, threadId_);
}

tvlConfigImp::~tvlConfigImp() {
    tvlLock guard(tvlConfigList::lock());
    // remove() takes the list's lock again inside this guard, so that lock has to allow re-entry
    // by the thread that holds it.
    tvlConfigList::remove(facade_);
    nameSources_.clear();
    ports_.clear();
    systems_.clear();
}

tvlValue tvlConfigImp::encryptPassword(const tvlValue& value) {
    return scrambled(value, kTvlPasswordFactor);
}

tvlValue tvlConfigImp::decryptPassword(const tvlValue& value) {
    // Same routine as encryptPassword(), run with the inverse factor to undo the multiplication.
    return scrambled(value, kTvlPasswordInverse);
}

TVLStatus tvlConfigImp::addNameSource(tvlNameSource* source) {
    tvlLock guard(*facade_);
    return append(nameSources_, source);
}
TVLStatus tvlConfigImp::addPort(tvlPort* port) {
    tvlLock guard(*facade_);
    return append(ports_, port);
}
TVLStatus tvlConfigImp::addSystem(tvlSystem* system) {
    tvlLock guard(*facade_);
    return append(systems_, system);
}
TVLStatus tvlConfigImp::removeNameSource(tvlNameSource* source) {
    tvlLock guard(*facade_);
    return removeFrom(nameSources_, source);
}
TVLStatus tvlConfigImp::removePort(tvlPort* port) {
    tvlLock guard(*facade_);
    return removeFrom(ports_, port);
}
TVLStatus tvlConfigImp::removeSystem(tvlSystem* system) {
    tvlLock guard(*facade_);
    return removeFrom(systems_, system);
}
