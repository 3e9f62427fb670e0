// The posting side of events.
#include "commlib/event_source.h"

#include <algorithm>
#include <new>

#include "commlib/config.h"
#include "commlib/config_imp.h"
#include "commlib/event.h"
#include "commlib/listener_imp.h"
#include "commlib/local_config.h"

// Keeps the listeners of an event source and gives each interested one its own copy of a posted
// event. post() does not deliver: it puts the copies into the queue of a configuration, either the
// one passed in or the current one. The listener list is used under the source's own lock, and
// destruction tells the remaining listeners that the source is gone.
tvlEventSource::~tvlEventSource() {
    detachListeners();
}

TVLStatus tvlEventSource::addListener(tvlListener* listener) {
    tvlLock guard(*this);
    // Adding a listener again succeeds without a second entry, so it still gets one copy per
    // event.
    if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
        return TVL_NO_ERROR;
    if (listeners_.size() >= 0xFFFF) return TVL_MEM_ERR;
    try {
        listeners_.push_back(listener);
    } catch (const std::bad_alloc&) {
        return TVL_MEM_ERR;
    }
    return TVL_NO_ERROR;
}

TVLStatus tvlEventSource::removeListener(tvlListener* listener) {
    tvlLock guard(*this);
    auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it == listeners_.end()) return TVL_NO_VAL;
    listeners_.erase(it);
    return TVL_NO_ERROR;
}

void tvlEventSource::post(const tvlEvent& event, tvlLocalConfig* queue) {
    tvlLock guard(*this);
    if (listeners_.empty()) return;
    tvlConfig* config = nullptr;
    if (queue == nullptr) {
        // The configuration obtained here is released only after the loop, once its queue has been
        // filled.
        config = tvlConfig::get();
        if (config == nullptr) return;
        if (config->obj() != nullptr) queue = config->obj()->localImp();
    }
    if (queue != nullptr) {
        for (tvlListener* listener : listeners_) {
            tvlListenerImp* imp = listener->obj();
            if (imp == nullptr || !imp->listeningTo(event.code())) continue;
            tvlEvent* copy = event.clone();
            if (copy == nullptr) continue;  // skipped for this listener; the others still get one
            // The listener is stored in the event itself, which is why one copy cannot serve
            // several listeners.
            copy->setListener(listener);
            queue->queueEvent(copy);
        }
    }
    tvlConfig::release(config);
}

void tvlEventSource::detachListeners() {
    tvlLock guard(*this);
    // sourceGone() runs while the list is being walked, so it must not add or remove listeners of
    // this source.
    for (tvlListener* listener : listeners_)
        if (listener->obj() != nullptr) listener->obj()->sourceGone();
    listeners_.clear();
}

// Takes and drops the lock, so it returns only after a post() or list change running on another
// thread has finished.
void tvlEventSource::sync() const {
    tvlLock guard(*this);
}

uint16_t tvlEventSource::numListeners() const {
    tvlLock guard(*this);
    // The cast loses nothing, because addListener() stops at 65535 entries.
    return uint16_t(listeners_.size());
}
