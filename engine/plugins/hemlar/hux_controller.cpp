/*
 * Turns the host's numbered function calls into calls on one calibration client and puts the
 * outcome back on the owner's stack. dispatch picks the handler; the handler pops its arguments,
 * calls client_ if there is one, keeps the answer in status_ and pushes it, with results after it
 * where the function has them. status_ lives on between calls, so a handler that finds no client
 * pushes what the last one left. INITIALIZE creates the client and END drops it; both go through
 * dropClient, which also collects the threads that outlast their client.
 */
#include "hux_controller.h"

#include <array>
#include <utility>
#include <vector>

#include "dreb_interface.h"
#include "frame/interface_exception.h"
#include "frame/plugin_config.h"
#include "frame/value.h"
#include "hemlar_settings.h"
#include "hux_client.h"
#include "hux_status.h"
#include "hux_trace.h"
#include "win/thread.h"

namespace hemlar {
namespace {

// The values are the numbers dispatch receives and also the indexes into kFunctionNames, so a new
// function needs its entry in both places and a case in dispatch.
enum HuxFunction : uint32_t {
    FUNCID_HUX_INITIALIZE = 1,
    FUNCID_HUX_END = 2,
    FUNCID_HUX_SETPARAMETERUCHAR = 3,
    FUNCID_HUX_SETPARAMETERSHORT = 4,
    FUNCID_HUX_SETPARAMETERLONG = 5,
    FUNCID_HUX_SETPARAMETERSTRING = 6,
    FUNCID_HUX_ISECUSUPPORTED = 7,
    FUNCID_HUX_STARTCALIBRATION = 8,
    FUNCID_HUX_GETPROGRESSINFO = 9,
    FUNCID_HUX_WAITFORCALIBRATIONEND = 10,
    FUNCID_HUX_GETDIALOGINFO = 11,
    FUNCID_HUX_SETDIALOGEND = 12,
};

// Indexed by function number. Numbering starts at 1, so entry 0 is a null filler and 12 functions
// need 13 entries.
constexpr std::array<const char*, 13> kFunctionNames{
    nullptr,
    "FUNCID_HUX_INITIALIZE",
    "FUNCID_HUX_END",
    "FUNCID_HUX_SETPARAMETERUCHAR",
    "FUNCID_HUX_SETPARAMETERSHORT",
    "FUNCID_HUX_SETPARAMETERLONG",
    "FUNCID_HUX_SETPARAMETERSTRING",
    "FUNCID_HUX_ISECUSUPPORTED",
    "FUNCID_HUX_STARTCALIBRATION",
    "FUNCID_HUX_GETPROGRESSINFO",
    "FUNCID_HUX_WAITFORCALIBRATIONEND",
    "FUNCID_HUX_GETDIALOGINFO",
    "FUNCID_HUX_SETDIALOGEND",
};

constexpr uint32_t kLevelStackDump = 8;
constexpr uint32_t kLevelDispatch = 12;

std::unique_ptr<frame::CValue> ulongValue(uint32_t value) {
    return std::make_unique<frame::CLongValue>(frame::VALUE_TYPE_ULONG, value);
}
// The value object takes unsigned bits and a type tag: -1 is stored as 0xFFFFFFFF under
// VALUE_TYPE_LONG, and the tag is what marks it as signed.
std::unique_ptr<frame::CValue> longValue(int32_t value) {
    return std::make_unique<frame::CLongValue>(frame::VALUE_TYPE_LONG, uint32_t(value));
}
std::unique_ptr<frame::CValue> textValue(const std::string& text) {
    return std::make_unique<frame::CStringValue>(text.c_str(), -1);
}

}  // namespace

// Both arguments are kept as references, so the owner and the configuration must outlive the
// controller.
CHuxController::CHuxController(CDrebInterface& owner, const frame::CPluginConfig& config)
    : owner_(owner), config_(config) {}

// dropClient comes before the loop because it may add the current client's worker to the list, and
// the loop must then wait for that one too.
CHuxController::~CHuxController() {
    dropClient();
    // A worker still running holds the plug-in, so its destructors run now only when the
    // worker's own hold was the last (this is that worker: it does not wait for itself) or at
    // the process's exit, which runs them whatever the holds: the worker then still uses the
    // libraries the exit tears down after the plug-in, and is waited for, as it would have
    // been at an unload. The exit holds no loader lock while destructors run.
    for (win::Thread& worker : abandonedWorkers_) worker.waitForEnd(win::Thread::kForever);
}

// Does nothing without a client, so it can be called at any time; client_ is null afterwards.
// status_ is left alone: the callers decide what the host sees.
void CHuxController::dropClient() {
    if (!client_) return;
    // A wait of 0 only polls: handles of workers that have ended meanwhile are let go here, so
    // repeated INITIALIZE and END calls do not pile them up.
    std::erase_if(abandonedWorkers_, [](win::Thread& worker) { return worker.waitForEnd(0); });
    // A valid handle means the worker is still running. It must be taken before the reset below,
    // since the client is what hands it out.
    if (win::Thread worker = client_->endWorker(); worker.valid())
        abandonedWorkers_.push_back(std::move(worker));
    client_.reset();
}

int32_t CHuxController::setting(size_t section, size_t entry) const {
    return config_.numericValue(section, entry);
}

// Functions with arguments call this after popping them, so a secret value's pop trace stands
// before the "Run" line of its function.
void CHuxController::traceRun(const char* name) {
    owner_.traceLine(kLevelDispatch, "Run %s (Controller::dispatch)\n", name);
}

// Pushes whatever status_ holds, which is the previous function's status when the current one had
// no client to ask.
void CHuxController::pushStatus() {
    owner_.pushResult(ulongValue(status_));
}

void CHuxController::dispatch(uint32_t function) {
    switch (function) {
        case FUNCID_HUX_INITIALIZE:
            return initialize();
        case FUNCID_HUX_END:
            return end();
        // The three number functions differ only in the width the value is cut to, so they share a
        // handler and pass their number on for that choice.
        case FUNCID_HUX_SETPARAMETERUCHAR:
        case FUNCID_HUX_SETPARAMETERSHORT:
        case FUNCID_HUX_SETPARAMETERLONG:
            return setParameterNumber(function);
        case FUNCID_HUX_SETPARAMETERSTRING:
            return setParameterString();
        case FUNCID_HUX_ISECUSUPPORTED:
            return isEcuSupported();
        case FUNCID_HUX_STARTCALIBRATION:
            return startCalibration();
        case FUNCID_HUX_GETPROGRESSINFO:
            return getProgressInfo();
        case FUNCID_HUX_WAITFORCALIBRATIONEND:
            return waitForCalibrationEnd();
        case FUNCID_HUX_GETDIALOGINFO:
            return getDialogInfo();
        case FUNCID_HUX_SETDIALOGEND:
            return setDialogEnd();
        default:
            throw frame::CInterfaceException(
                sarabel::kErrorInvalidMethod,
                "Exception (CHuxController::dispatch): Invalid function");
    }
}

// Pushes one status: that of createObject if it failed, else that of the last parameter sent,
// which is HUX_OK only if none was refused.
void CHuxController::initialize() {
    traceRun(kFunctionNames[FUNCID_HUX_INITIALIZE]);
    owner_.traceLine(kLevelController, "==> CHuxClient::createObject\n");
    // An earlier client is ended before the new one is built, so a repeated INITIALIZE replaces it
    // without an END in between.
    dropClient();
    client_ = std::make_unique<CHuxClient>(owner_.trace());
    int32_t simulation = setting(kSimulation.section, kSimulation.entry);
    // The dialog setting goes in inverted: 0 passes true, any other value false.
    status_ = client_->createObject(simulation, setting(kDialog.section, kDialog.entry) == 0);
    // Without a client, functions 3 to 12 push this failure status until the next INITIALIZE or
    // END. A parameter refused further down is different: it leaves the client in place.
    if (status_ != HUX_OK) dropClient();
    owner_.traceLine(kLevelController, "<== CHuxClient::createObject\n");
    bool sent = status_ == HUX_OK;
    // Simulator parameters go first and only for a simulation value above 0. The && chain stops at
    // the first refusal, which makes sent false and so skips the connection parameters as well.
    if (sent && simulation > 0) {
        sent = sendShort("SIM_ECU_SUPPORTED", "SimEcmSupported",
                         setting(kSimEcuSupported.section, kSimEcuSupported.entry)) &&
               sendLong("SIM_PROG_TIME", "SimProgTime",
                        setting(kSimProgTime.section, kSimProgTime.entry)) &&
               sendText("TRACE_PATH", "SimTracePath",
                        config_.textValue(kTracePath.section, kTracePath.entry)) &&
               sendShort("SIM_TRACE", "SimTrace", setting(kSimTrace.section, kSimTrace.entry));
    }
    // The chain's result is dropped on purpose: each send stores its answer in status_, so after a
    // refusal status_ already holds the one to push.
    if (sent) {
        (void)(sendShort("WNX_DEVICE_PROT", "WNX_DEVICE_PROT",
                         setting(kWnxProtocol.section, kWnxProtocol.entry)) &&
               sendShort("PC_PORT", "PC_PORT", setting(kPortNo.section, kPortNo.entry)) &&
               sendShort("DLA_TYPE", "DLA_TYPE", setting(kDlaType.section, kDlaType.entry)) &&
               sendText("TVL_PATH", "TVL_PATH",
                        config_.textValue(kDataFilePath.section, kDataFilePath.entry)) &&
               sendShort("RP_DEVICE_NUMBER", "RP_DEVICE_NUMBER",
                         setting(kRp1210aDeviceId.section, kRp1210aDeviceId.entry)) &&
               sendShort("RP_WNX_PROTOCOL", "RP_WNX_PROTOCOL",
                         setting(kRp1210aProtocol.section, kRp1210aProtocol.entry)) &&
               sendText("RP_DLL_NAME", "RP_DLL_NAME",
                        config_.textValue(kRp1210aDllName.section, kRp1210aDllName.entry)));
    }
    pushStatus();
}

// A short parameter is the key's low 16 bits; the trace shows the key's full value.
bool CHuxController::sendShort(const char* traceName, const char* name, int32_t key) {
    owner_.traceLine(kLevelController, "==> CHuxClient::setP(%s,%d)\n", traceName, key);
    // A key of 70000 is traced as 70000 but sent as 4464 (70000 - 65536).
    status_ = client_->setParameter(name, static_cast<int16_t>(key));
    owner_.traceLine(kLevelController, "<== CHuxClient::setP\n");
    return status_ == HUX_OK;
}

bool CHuxController::sendLong(const char* traceName, const char* name, int32_t key) {
    owner_.traceLine(kLevelController, "==> CHuxClient::setP(%s,%d)\n", traceName, key);
    // The key goes in uncut as 32 bits; the argument's type is what sets this call apart from the
    // one in sendShort.
    status_ = client_->setParameter(name, key);
    owner_.traceLine(kLevelController, "<== CHuxClient::setP\n");
    return status_ == HUX_OK;
}

bool CHuxController::sendText(const char* traceName, const char* name, const std::string& key) {
    owner_.traceLine(kLevelController, "==> CHuxClient::setP(%s,%s)\n", traceName, key.c_str());
    status_ = client_->setParameter(name, key.c_str());
    owner_.traceLine(kLevelController, "<== CHuxClient::setP\n");
    return status_ == HUX_OK;
}

// Succeeds also without a client. The status is set to HUX_OK first and stays so, which is why
// functions 3 to 12 push HUX_OK after an END.
void CHuxController::end() {
    traceRun(kFunctionNames[FUNCID_HUX_END]);
    status_ = HUX_OK;
    owner_.traceLine(kLevelController, "==> delete\n");
    dropClient();
    owner_.traceLine(kLevelController, "<== delete\n");
    pushStatus();
}

// A secret parameter's value shows only its kind in the dump of its pop.
frame::CValue& CHuxController::popValue(bool secret) {
    if (!secret) return owner_.popArgument();
    // A secret value bypasses popArgument: it is popped bare and the two trace lines are written
    // here, with hiddenText in place of the content.
    frame::CValue& value = owner_.pop();
    owner_.traceLine(kLevelDispatch, "Pop (Controller::dispatch)\n");
    owner_.traceLine(kLevelStackDump, "%s\n", value.hiddenText().c_str());
    return value;
}

// The name is popped first because it decides whether the value's pop may be dumped, so the host
// must have pushed the value before the name. Both are popped before the client check, so they
// leave the stack even when there is no client.
void CHuxController::setParameterNumber(uint32_t function) {
    std::string name = frame::CStringValue(owner_.popArgument()).asText();
    uint32_t value = frame::CLongValue(popValue(isSecretParameter(name.c_str()))).value();
    traceRun(kFunctionNames[function]);
    if (client_) {
        // The trace takes the value before it is cut to its width, and shownValue decides by the
        // name what may be shown of it.
        owner_.traceLine(kLevelController, "==> CHuxClient::setParameter(%s,%s)\n", name.c_str(),
                         shownValue(name.c_str(), std::to_string(int32_t(value))).c_str());
        // The cast selects the type the client receives and keeps only the low bits: 300 as UCHAR
        // arrives as 44, 40000 as SHORT as -25536.
        if (function == FUNCID_HUX_SETPARAMETERUCHAR)
            status_ = client_->setParameter(name.c_str(), static_cast<uint8_t>(value));
        else if (function == FUNCID_HUX_SETPARAMETERSHORT)
            status_ = client_->setParameter(name.c_str(), static_cast<int16_t>(value));
        else
            status_ = client_->setParameter(name.c_str(), static_cast<int32_t>(value));
        owner_.traceLine(kLevelController, "<== CHuxClient::setParameter\n");
    }
    pushStatus();
}

// Pops in the same order as setParameterNumber, the name before the value, for the same reason.
void CHuxController::setParameterString() {
    std::string name = frame::CStringValue(owner_.popArgument()).asText();
    std::string value = frame::CStringValue(popValue(isSecretParameter(name.c_str()))).asText();
    traceRun(kFunctionNames[FUNCID_HUX_SETPARAMETERSTRING]);
    if (client_) {
        owner_.traceLine(kLevelController, "==> CHuxClient::setParameter(%s,%s)\n", name.c_str(),
                         shownValue(name.c_str(), value).c_str());
        status_ = client_->setParameter(name.c_str(), value.c_str());
        owner_.traceLine(kLevelController, "<== CHuxClient::setParameter\n");
    }
    pushStatus();
}

void CHuxController::isEcuSupported() {
    uint32_t type = frame::CLongValue(owner_.popArgument()).value();
    traceRun(kFunctionNames[FUNCID_HUX_ISECUSUPPORTED]);
    if (client_) {
        owner_.traceLine(kLevelController, "==> CHuxClient::isSupported\n");
        // Only the low 8 bits of the popped number count: 258 asks for module type 2.
        status_ = client_->isSupported(static_cast<uint8_t>(type));
        owner_.traceLine(kLevelController, "<== CHuxClient::isSupported\n");
    }
    pushStatus();
}

void CHuxController::startCalibration() {
    traceRun(kFunctionNames[FUNCID_HUX_STARTCALIBRATION]);
    if (client_) {
        // Read from the configuration at each start, not once at INITIALIZE.
        int32_t interval = setting(kInfoInterval.section, kInfoInterval.entry);
        owner_.traceLine(kLevelController, "==> CHuxClient::startCalibration(%d)\n", interval);
        status_ = client_->startCalibration(static_cast<uint32_t>(interval));
        owner_.traceLine(kLevelController, "<== CHuxClient::startCalibration\n");
    }
    pushStatus();
}

// Pushes three results in each case, so the host can pop a fixed number: the percentage ends up on
// top, then the message, then the status. Without a client they are 0, an empty text and the old
// status.
void CHuxController::getProgressInfo() {
    traceRun(kFunctionNames[FUNCID_HUX_GETPROGRESSINFO]);
    int32_t percentage = 0;
    std::string message;
    if (client_) {
        owner_.traceLine(kLevelController, "==> CHuxClient::getCalibrationStatus\n");
        status_ = client_->getCalibrationStatus(percentage, message);
        owner_.traceLine(kLevelController, "<== CHuxClient::getCalibrationStatus(%d,%s)\n",
                         percentage, message.c_str());
    }
    pushStatus();
    owner_.pushResult(textValue(message));
    owner_.pushResult(longValue(percentage));
}

void CHuxController::waitForCalibrationEnd() {
    traceRun(kFunctionNames[FUNCID_HUX_WAITFORCALIBRATIONEND]);
    if (client_) {
        owner_.traceLine(kLevelController, "==> CHuxClient::getCalibrationStatus\n");
        int32_t percentage = 0;
        std::string message;
        // Holds the calling thread until the status is something other than HUX_BUSY; an error
        // ends the loop just as success does. Percentage and message are needed only for the call
        // and are not pushed.
        do {
            status_ = client_->getCalibrationStatus(percentage, message);
        } while (status_ == HUX_BUSY);
        owner_.traceLine(kLevelController, "<== CHuxClient::getCalibrationStatus\n");
    }
    pushStatus();
}

// Pushes four results, with or without a client: the message ends up on top, then the caption, the
// type and, lowest, the status.
void CHuxController::getDialogInfo() {
    traceRun(kFunctionNames[FUNCID_HUX_GETDIALOGINFO]);
    std::string message, caption;
    uint32_t type = 0;
    if (client_) {
        owner_.traceLine(kLevelController, "==> CHuxClient::getDailogInfo\n");
        status_ = client_->getDailogInfo(message, caption, type);
        owner_.traceLine(kLevelController, "<== CHuxClient::getDailogInfo(%s,%s,%u)\n",
                         message.c_str(), caption.c_str(), type);
    }
    pushStatus();
    owner_.pushResult(longValue(int32_t(type)));
    owner_.pushResult(textValue(caption));
    owner_.pushResult(textValue(message));
}

// Hands the host's button number to the client as it is, with no range check here. The answer is
// popped before the client check, so it leaves the stack in either case.
void CHuxController::setDialogEnd() {
    int32_t answer = static_cast<int32_t>(frame::CLongValue(owner_.popArgument()).value());
    traceRun(kFunctionNames[FUNCID_HUX_SETDIALOGEND]);
    if (client_) {
        owner_.traceLine(kLevelController, "==> CHuxClient::setDialogEnd(%d)\n", answer);
        status_ = client_->setDialogEnd(answer);
        owner_.traceLine(kLevelController, "<== CHuxClient::setDialogEnd\n");
    }
    pushStatus();
}

}  // namespace hemlar
