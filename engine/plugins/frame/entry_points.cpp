// The bodies of the Push, Pop and Run exports: the trace lines of a successful call, and for a
// failure the error lines in the log and the trace and the host error code. A push's lines wait
// for the next entry call, which may be the push of a secret name that hides the value.
#include <exception>

#include "frame/interface_exception.h"
#include "frame/plugin_interface.h"
#include "frame/trace_file.h"

namespace frame {
namespace {

// Runs a body; anything thrown that is not a CInterfaceException becomes a general failure,
// so no exception ever leaves an export.
template <class Body>
decltype(auto) guarded(const std::string& where, Body&& body) {
    try {
        return body();
    } catch (const CInterfaceException&) {
        throw;
    } catch (const std::exception& e) {
        throw CInterfaceException(sarabel::kErrorGeneral, where + ": " + e.what());
    } catch (...) {
        throw CInterfaceException(sarabel::kErrorGeneral, where + ": unknown failure");
    }
}

}  // namespace

CPluginInterface::CPluginInterface(PluginNames names, CPluginLog* log, CPluginTrace* trace)
    : names_(std::move(names)), log_(log), trace_(trace) {}

CPluginInterface::~CPluginInterface() {
    releaseHeldPush();
    heldAddInValue_.reset();
    clearStack();
}

std::string CPluginInterface::message(const char* function, const std::string& text) const {
    return "Exception (" + names_.className + "::" + function + "): " + text;
}

void CPluginInterface::traceLine(uint32_t level, const char* format, ...) {
    if (trace_ == nullptr) return;
    va_list args;
    va_start(args, format);
    trace_->writeV(level, format, args);
    va_end(args);
}

void CPluginInterface::logError(const std::string& headline,
                                const std::vector<std::string>& details) {
    if (log_ != nullptr) log_->writeError(kAllLevels, headline, details);
}

void CPluginInterface::releaseHeldPush(bool secret) {
    if (!heldPush_) return;
    HeldPush held = std::move(*heldPush_);
    heldPush_.reset();
    traceLine(3, "Push (Interface)\n");
    traceLine(2, "%s\n", (secret ? held.hiddenText : held.text).c_str());
}

bool CPluginInterface::pushNamesSecret(int32_t typeCode, const void* data, int32_t length) const {
    if (typeCode != sarabel::kTypeBytes || data == nullptr || length < -1) return false;
    return namesSecret(CStringValue(data, length).asText());
}

int32_t CPluginInterface::hostExchange(const char* function, const char* logFailure,
                                       const char* traceFailure, bool holdDump,
                                       const std::function<CValue&()>& exchange) {
    try {
        CValue& value = guarded(message(function, "failure"), exchange);
        if (holdDump && trace_ != nullptr) {
            heldPush_ = HeldPush{value.text(), value.hiddenText()};
            return 0;
        }
        traceLine(3, "%s (Interface)\n", function);
        traceLine(2, "%s\n", value.text());
        return 0;
    } catch (const CInterfaceException& e) {
        logError(logFailure, {e.message()});
        traceLine(3, "%s", traceFailure);
        traceLine(3, "       %s\n", e.message().c_str());
        return e.code();
    }
}

// The log and the trace name a failed push and a failed pop the other way round.
int32_t CPluginInterface::hostPush(int32_t typeCode, const void* data, int32_t length) {
    // Whether or not this push succeeds, a secret name hides the value pushed before it.
    releaseHeldPush(pushNamesSecret(typeCode, data, length));
    return hostExchange("Push", "ERROR: Push failed\n", "ERROR: Push (Interface) failed\n", true,
                        [&]() -> CValue& { return Push(typeCode, data, length); });
}

int32_t CPluginInterface::hostPop(int32_t typeCode, void* buffer, int32_t* length) {
    releaseHeldPush();
    return hostExchange("Pop", "ERROR: Pop (Interface) failed\n", "ERROR: Pop failed\n", false,
                        [&]() -> CValue& { return Pop(typeCode, buffer, length); });
}

int32_t CPluginInterface::hostRun(uint32_t functionId) {
    releaseHeldPush();
    traceLine(3, "Run 0x%08X (Interface)\n", functionId);
    std::string failed = formatText("ERROR: Run failed in function 0x%08X\n", functionId);
    std::string traceFailed = formatText("ERROR: Run 0x%08X (Interface) failed\n", functionId);

    int32_t result = 0;
    bool taken = false;
    try {
        taken = guarded(message("controlAddIn", "failure"),
                        [&] { return controlAddIn(functionId, result); });
    } catch (const CInterfaceException& e) {
        // The add-in layer leaves the stack as it is.
        std::vector<std::string> details;
        if (addInActive_) details.push_back("AddIn handling is ACTIVE");
        details.push_back(e.message());
        logError(failed, details);
        traceLine(3, "%s", traceFailed.c_str());
        if (addInActive_) traceLine(3, "AddIn handling is ACTIVE\n");
        traceLine(3, "       %s\n", e.message().c_str());
        return e.code();
    }
    if (taken) {
        traceLine(3, "AddIn handling is ACTIVE\n");
        return result;
    }
    try {
        return guarded(message("onRun", "failure"), [&] {
            onRun(functionId);
            return afterRun();
        });
    } catch (const CInterfaceException& e) {
        logError(failed, {e.message()});
        traceLine(3, "%s", traceFailed.c_str());
        traceLine(3, "       %s\n", e.message().c_str());
        clearStack();
        return e.code();
    }
}

}  // namespace frame
