// The configuration's event queue, its delivery, the service thread and the events of
// registration.
#include <new>

#include "commlib/config.h"
#include "commlib/event.h"
#include "commlib/listener_imp.h"
#include "commlib/local_config.h"
#include "commlib/name_source.h"
#include "commlib/platform.h"
#include "commlib/port.h"
#include "service_thread.h"

TVLStatus tvlLocalConfig::queueEvent(tvlEvent* event) {
    if (event == nullptr) return TVL_MEM_ERR;
    std::unique_ptr<tvlEvent> owned(event);
    tvlLock guard(*facade());
    try {
        events_.push_back(std::move(owned));
    } catch (const std::bad_alloc&) {
        return TVL_MEM_ERR;
    }
    while (eventQueueLimit_ != 0 && events_.size() > eventQueueLimit_) events_.pop_front();
    return TVL_NO_ERROR;
}

void tvlLocalConfig::purgeEvents(tvlListener* listener) {
    tvlLock guard(*facade());
    std::erase_if(events_, [listener](const std::unique_ptr<tvlEvent>& e) {
        return listener == nullptr || e->listener() == listener;
    });
}

uint16_t tvlLocalConfig::queuedEvents() {
    tvlLock guard(*facade());
    return uint16_t(events_.size());
}

void tvlLocalConfig::service() {
    const uint32_t self = tvlThreadId();
    for (;;) {
        std::unique_ptr<tvlEvent> event;
        tvlListenerImp* target = nullptr;
        {
            tvlLock guard(*facade());
            if (events_.empty()) return;
            event = std::move(events_.front());
            events_.pop_front();
            // Marked under the lock: a listener's destruction purges under it and then
            // waits for this delivery to end.
            if (event->listener() != nullptr) target = event->listener()->obj();
            if (target != nullptr) target->beginDelivery(self);
        }
        // Delivered without the lock, so the listener may call the library freely.
        if (target != nullptr) {
            event->deliver();
            target->endDelivery();
        }
    }
}

TVLStatus tvlLocalConfig::svcThreadCreate() {
    tvlLock guard(*facade());
    if (serviceThread_ != nullptr) return TVL_NO_ERROR;
    serviceThread_ = new (std::nothrow) tvlServiceThread(facade());
    if (serviceThread_ == nullptr) return TVL_MEM_ERR;
    if (!serviceThread_->start()) {
        delete serviceThread_;
        serviceThread_ = nullptr;
        return TVL_COMP_ERR;
    }
    return TVL_NO_ERROR;
}

void tvlLocalConfig::svcThreadDestroy() {
    tvlServiceThread* thread;
    {
        tvlLock guard(*facade());
        thread = serviceThread_;
        serviceThread_ = nullptr;
    }
    if (thread == nullptr) return;
    if (thread->runningThread() == tvlThreadId()) {
        // Asked by a listener on the service thread itself: it ends after this pass, and
        // the object goes with the configuration.
        thread->stop();
        tvlLock guard(*facade());
        retiredThread_.reset(thread);
        return;
    }
    // Outside the lock: the pass under way may need it to finish.
    thread->stop();
    delete thread;
}

short tvlLocalConfig::svcThreadExists() {
    tvlLock guard(*facade());
    return serviceThread_ != nullptr ? 1 : 0;
}

TVLStatus tvlLocalConfig::addNameSource(tvlNameSource* source) {
    const TVLStatus status = tvlConfigImp::addNameSource(source);
    post(tvlConfigEvAddNameSource(source->language()));
    return status;
}

TVLStatus tvlLocalConfig::removeNameSource(tvlNameSource* source) {
    const TVLStatus status = tvlConfigImp::removeNameSource(source);
    post(tvlConfigEvRemoveNameSource(source->language()));
    return status;
}

TVLStatus tvlLocalConfig::addPort(tvlPort* port) {
    const TVLStatus status = tvlConfigImp::addPort(port);
    post(tvlConfigEvAddPort(port->getDosNum(), port->getIrq()));
    return status;
}

TVLStatus tvlLocalConfig::removePort(tvlPort* port) {
    const TVLStatus status = tvlConfigImp::removePort(port);
    post(tvlConfigEvRemovePort(port->getDosNum()));
    return status;
}

TVLStatus tvlLocalConfig::addSystem(tvlSystem* system) {
    const TVLStatus status = tvlConfigImp::addSystem(system);
    post(tvlConfigEvAddSystem());
    return status;
}

TVLStatus tvlLocalConfig::removeSystem(tvlSystem* system) {
    const TVLStatus status = tvlConfigImp::removeSystem(system);
    post(tvlConfigEvRemoveSystem());
    return status;
}
