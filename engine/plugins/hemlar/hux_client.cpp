// The client's requests on the host's thread, and the worker that serves them.
#include "hux_client.h"

#include <strings.h>

#include <array>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/text.h"
#include "com/variant.h"
#include "hux_server.h"
#include "hux_shared_state.h"
#include "hux_status.h"
#include "win/library.h"
#include "win/named_objects.h"
#include "win/sync.h"

namespace hemlar {
namespace {

constexpr const char* kClientSemaphoreName = "HUX_CLIENT_SEMAPHORE";
constexpr const char* kHiddenValue = "****";

std::u16string wideText(const char* ansi) {
    return base::ansiToUtf16(ansi != nullptr ? ansi : "");
}

// The worker: makes the server, then serves one request at a time until asked to stop.
uint32_t runWorker(const std::shared_ptr<HuxWorkerContext>& context) {
    std::unique_ptr<CHuxServer> server;
    if (context->simulation != 0)
        server = std::make_unique<CHuxSimulatorServer>(context);
    else
        server = std::make_unique<CHuxServer>(context);
    // A failed start leaves its status as the server's state, which every request answers.
    server->start();
    // The order is the priority: the lowest signalled index wins. A host that freed the
    // plug-in without END ends the worker as a stop does: only the worker's hold keeps the
    // plug-in then, and its end lets the plug-in go.
    const std::array<win::Waitable*, 5> requests{
        context->stop.get(), context->hostGone.get(), context->isSupported.get(),
        context->setParameter.get(), context->calibrate.get()};
    CHuxSharedState& shared = context->shared;
    for (;;) {
        uint32_t woken = win::waitForObjects(requests, false, win::INFINITE);
        if (woken == win::WAIT_OBJECT_0 || woken == win::WAIT_OBJECT_0 + 1) break;
        uint32_t result = HUX_NOT_SUPPORTED_FUNCTION;
        if (woken == win::WAIT_OBJECT_0 + 2) {
            com::Variant type;
            {
                std::lock_guard guard(shared.lock);
                type = shared.moduleType;
            }
            result = server->isECMSupported(type);
        } else if (woken == win::WAIT_OBJECT_0 + 3) {
            std::u16string name;
            bool hasName;
            com::Variant value;
            {
                std::lock_guard guard(shared.lock);
                name = shared.parameterName;
                hasName = shared.hasParameterName;
                value = shared.parameterValue;
            }
            result = server->setParameter(hasName ? &name : nullptr, value);
        } else if (woken == win::WAIT_OBJECT_0 + 4) {
            result = server->calibrateECM();
            // Before the host sees the end: a host that frees the plug-in right after it
            // finds the worker idle, and waits for its end.
            context->idle->set();
        }
        {
            std::lock_guard guard(shared.lock);
            shared.result = result;
        }
        context->request->release(1);
    }
    server.reset();
    return 0;
}

}  // namespace

bool isSecretParameter(const char* name) {
    return name != nullptr && strcasecmp(name, "PASSWORD") == 0;
}

std::string shownValue(const char* name, const std::string& value) {
    return isSecretParameter(name) ? kHiddenValue : value;
}

CHuxClient::CHuxClient(frame::CPluginTrace* trace)
    : context_(std::make_shared<HuxWorkerContext>(trace)) {}

CHuxClient::~CHuxClient() {
    endWorker();
    context_->trace.detach();
    if (clientSemaphore_) clientSemaphore_->release(1);
}

win::Thread CHuxClient::endWorker() {
    if (!worker_.valid()) return {};
    {
        std::lock_guard guard(context_->shared.lock);
        context_->shared.detached = true;
    }
    context_->stop->set();
    // A dialog waiting for the host wakes and takes the cautious button.
    if (context_->dialogEnd) context_->dialogEnd->set();
    worker_.requestStop();
    if (worker_.join(kStopWaitMs)) {
        worker_ = win::Thread();
        return {};
    }
    // Abandoned: it ends on its own, its hold keeping the plug-in's code until it has.
    worker_.stop(0);
    return std::move(worker_);
}

uint32_t CHuxClient::createObject(int32_t simulation, bool dialogsToHost) {
    context_->simulation = simulation;
    std::shared_ptr<win::NamedSemaphore> semaphore =
        win::NamedSemaphore::create(kClientSemaphoreName, 1, 1);
    if (!semaphore) return HUX_SYSTEM_ERROR;
    if (semaphore->wait(0) != win::WAIT_OBJECT_0) return HUX_ACCESS_DENIED;
    clientSemaphore_ = std::move(semaphore);

    HuxWorkerContext& c = *context_;
    c.request = win::Semaphore::create(1, 1);
    c.stop = win::Event::create(false, false);
    c.setParameter = win::Event::create(false, false);
    c.isSupported = win::Event::create(false, false);
    c.calibrate = win::Event::create(false, false);
    if (dialogsToHost) c.dialogEnd = win::Event::create(false, false);
    c.hostGone = win::Event::create(true, false);
    c.idle = win::Event::create(true, true);
    if (!c.request || !c.stop || !c.setParameter || !c.isSupported || !c.calibrate || !c.hostGone ||
        !c.idle || (dialogsToHost && !c.dialogEnd))
        return HUX_SYSTEM_ERROR;
    // The worker runs this library's code until it ends, which may be after the host has
    // freed the plug-in: it holds the library from its start, taken here on the host's thread,
    // and its thread drops the hold once it has left the code. Nobody then waits for it at an
    // unload while it calibrates, least of all under the loader's lock, which its last steps
    // (freeing the adapter library, a component) need. An idle worker is told by the host's
    // free, which waits up to END's bound for it, so that the plug-in goes with that free and
    // a load right after reads its settings again. Without a hold (the library not found) it
    // is waited for.
    win::Thread::Options options;
    win::holdLibraryOf(reinterpret_cast<const void*>(&runWorker), c.hostGone, options.heldLibrary,
                       c.idle, kStopWaitMs);
    try {
        worker_ = win::Thread(
            [context = context_](const win::StopToken&) { return runWorker(context); }, options);
    } catch (const std::system_error&) {
        return HUX_SYSTEM_ERROR;
    }
    return HUX_OK;
}

bool CHuxClient::takeWithin(uint32_t timeoutMs) {
    return context_->request->wait(timeoutMs) == win::WAIT_OBJECT_0;
}

void CHuxClient::giveBack() {
    context_->request->release(1);
}

bool CHuxClient::workerLeaving() const {
    return context_->hostGone && context_->hostGone->wait(0) == win::WAIT_OBJECT_0;
}

uint32_t CHuxClient::request(const char* name, const com::Variant* value, bool typeQuestion) {
    // A worker told that its host had gone answers no further request (a host that loaded the
    // plug-in again before that worker ended has this client still): nothing would wake the
    // wait below. The event is only set by the host's own free, so it cannot change while the
    // host is in here.
    if (workerLeaving()) return HUX_SYSTEM_ERROR;
    // Only a running calibration keeps the worker: the request would wait for its end.
    if (!takeWithin(0)) return HUX_BUSY;
    CHuxSharedState& shared = context_->shared;
    {
        std::lock_guard guard(shared.lock);
        shared.result = HUX_OK;
        if (typeQuestion) {
            shared.moduleType = *value;
        } else {
            shared.hasParameterName = name != nullptr;
            shared.parameterName = wideText(name);
            shared.parameterValue = *value;
        }
    }
    (typeQuestion ? context_->isSupported : context_->setParameter)->set();
    context_->request->wait(win::INFINITE);
    giveBack();
    std::lock_guard guard(shared.lock);
    return shared.result;
}

uint32_t CHuxClient::isSupported(uint8_t moduleType) {
    context_->trace.write(kLevelClient, "IsEcmSupported(%u)\n", unsigned(moduleType));
    com::Variant type(moduleType);
    return request(nullptr, &type, true);
}

uint32_t CHuxClient::setParameter(const char* name, uint8_t value) {
    context_->trace.write(kLevelClient, "SetParameter(%s,<unsigned char>%s)\n", name,
                          shownValue(name, std::to_string(value)).c_str());
    com::Variant v(value);
    return request(name, &v, false);
}

uint32_t CHuxClient::setParameter(const char* name, int16_t value) {
    context_->trace.write(kLevelClient, "SetParameter(%s,<short>%s)\n", name,
                          shownValue(name, std::to_string(value)).c_str());
    com::Variant v(value);
    return request(name, &v, false);
}

uint32_t CHuxClient::setParameter(const char* name, int32_t value) {
    context_->trace.write(kLevelClient, "SetParameter(%s,<long>%s)\n", name,
                          shownValue(name, std::to_string(value)).c_str());
    com::Variant v(value);
    return request(name, &v, false);
}

uint32_t CHuxClient::setParameter(const char* name, const char* value) {
    context_->trace.write(kLevelClient, "SetParameter(%s,%s)\n", name,
                          shownValue(name, value != nullptr ? value : "").c_str());
    com::Variant v(value);
    return request(name, &v, false);
}

uint32_t CHuxClient::startCalibration(uint32_t pollIntervalMs) {
    pollInterval_ = pollIntervalMs;
    if (workerLeaving()) return HUX_SYSTEM_ERROR;
    context_->request->wait(win::INFINITE);
    {
        std::lock_guard guard(context_->shared.lock);
        context_->shared.result = HUX_OK;
        context_->shared.message.clear();
        context_->shared.percentage = 0;
    }
    // Reset by the host, not the worker: a free right after this call never waits for the
    // calibration, whether the worker has taken it yet or not.
    context_->idle->reset();
    // The worker gives the request semaphore back when the calibration has ended.
    context_->calibrate->set();
    return HUX_OK;
}

bool CHuxClient::workerFree(uint32_t& result) {
    if (!takeWithin(pollInterval_)) return false;
    giveBack();
    std::lock_guard guard(context_->shared.lock);
    result = context_->shared.result;
    return true;
}

uint32_t CHuxClient::getCalibrationStatus(int32_t& percentage, std::string& message) {
    CHuxSharedState& shared = context_->shared;
    bool running = !takeWithin(pollInterval_);
    if (!running) giveBack();
    std::lock_guard guard(shared.lock);
    percentage = shared.percentage;
    message = shared.message;
    if (!running) return shared.result;
    return shared.dialogPending ? HUX_DIALOG_REQUIRED : HUX_BUSY;
}

uint32_t CHuxClient::getDailogInfo(std::string& message, std::string& caption, uint32_t& type) {
    CHuxSharedState& shared = context_->shared;
    if (uint32_t result; workerFree(result)) return result;
    {
        std::lock_guard guard(shared.lock);
        if (!shared.dialogPending) return HUX_BUSY;
        message = shared.dialogMessage;
        caption = shared.dialogCaption;
        type = shared.dialogType;
    }
    context_->trace.write(kLevelDialog, "MessageBox(%s,%s,%u) forced!\n", message.c_str(),
                          caption.c_str(), type);
    return HUX_DIALOG_REQUIRED;
}

uint32_t CHuxClient::setDialogEnd(int32_t answer) {
    context_->trace.write(kLevelClient, "SetDialogEnd(<int>%d)\n", answer);
    CHuxSharedState& shared = context_->shared;
    if (uint32_t result; workerFree(result)) return result;
    {
        std::lock_guard guard(shared.lock);
        // An answer while no dialog waits belongs to no question: it is dropped.
        if (!shared.dialogPending) return HUX_BUSY;
        shared.dialogAnswer = answer;
        shared.dialogPending = false;
    }
    if (context_->dialogEnd) context_->dialogEnd->set();
    return HUX_BUSY;
}

}  // namespace hemlar
