// The internal communication trace thread of a local context (com_trace.h): reads the
// device's "ComTrace" and "ExpertMode" keys and runs one of the two bodies (trace_bodies.h)
// on the context's trace.
//
// Each service runs under the API lock with the thread's context made current for the call
// (the driver acts on the current context); the application's current context is put back
// before the lock is given up, so an export running between two calls never notices.
#include <utility>

#include "admin/api_state.h"
#include "admin/system_layer.h"
#include "comtrace/com_trace.h"
#include "comtrace/trace_bodies.h"
#include "config/software_config.h"
#include "dabbrel/dabbrel.h"
#include "win/sync.h"

namespace kavolib::comtrace {
namespace {

// "ComTrace" and "ExpertMode" when the device cannot be read.
constexpr int32_t kDefaultComTrace = 1;
constexpr int32_t kDefaultExpertMode = 0;

KavoContext& contextAt(int32_t number) { return apiState().contexts[size_t(number)]; }

bool validNumber(int32_t number) { return number >= 0 && number < kContextCount; }

template <class Call>
int32_t onContext(int32_t number, Call call) {
    ApiGuard guard;
    KavoContext* caller = currentContext();
    setCurrentContextLocked(&contextAt(number));
    const int32_t result = call();
    setCurrentContextLocked(caller);
    return result;
}

class LocalTraceSource final : public TraceSource {
  public:
    explicit LocalTraceSource(int32_t number) : number_(number) {}

    bool running() const override { return contextAt(number_).internalTraceRunning.value != 0; }
    void stopRunning() override { contextAt(number_).internalTraceRunning.value = 0; }
    int32_t activate() override {
        return onContext(number_, [this] { return comTrcActivate(number_); });
    }
    int32_t deactivate() override {
        return onContext(number_, [this] { return comTrcDeactivate(number_); });
    }
    int32_t getItem(uint8_t** item, uint16_t* length) override {
        return onContext(number_, [&] { return comTrcGetItem(number_, item, length); });
    }
    void synchronize() override {
        onContext(number_, [this] { return comTrcSynchronize(number_); });
    }
    int32_t pump() override {
        return onContext(number_, [this] { return comTrcPump(number_); });
    }

  private:
    int32_t number_;
};

TraceFileSettings fileSettingsLocked(const KavoContext& context) {
    TraceFileSettings settings;
    if (const TKavoSysIni* system = systemSection()) {
        settings.path = system->tracePath ? system->tracePath : "";
        settings.sizeBlocks = system->maxTraceFileSize;
    }
    if (const char* unit = unitNameOf(context.unitIndex)) settings.unit = unit;
    return settings;
}

}  // namespace

void comTrcThread(int32_t contextNumber) {
    if (!validNumber(contextNumber)) return;
    win::Handle exitEvent = 0;
    int32_t comTrace = kDefaultComTrace;
    int32_t expertMode = kDefaultExpertMode;
    {
        ApiGuard guard;
        KavoContext& context = contextAt(contextNumber);
        exitEvent = context.traceExitEvent;
        if (!exitEvent) {
            context.internalTraceRunning.value = 0;
            return;
        }
        if (const TDevSect* device = deviceOf(context)) {
            comTrace = device->comTrace;
            expertMode = device->expertMode;
        }
    }
    if (expertMode != 0) comTrcExpertMode(contextNumber);
    else comTrcFileMode(contextNumber, comTrace);
    win::setEvent(exitEvent);
}

void comTrcExpertMode(int32_t contextNumber) {
    if (!validNumber(contextNumber)) return;
    LocalTraceSource source(contextNumber);
    runExpertMode(source, kLocalVariant);
}

void comTrcFileMode(int32_t contextNumber, int32_t comTraceValue) {
    if (!validNumber(contextNumber)) return;
    TraceFileSettings settings;
    {
        ApiGuard guard;
        settings = fileSettingsLocked(contextAt(contextNumber));
    }
    LocalTraceSource source(contextNumber);
    runFileMode(source, comTraceValue, settings, kLocalVariant);
}

}  // namespace kavolib::comtrace
