// Connecting and disconnecting, the status wait after every started API program, and the
// error report with its clean-up levels.
#include <cstring>
#include <thread>

#include "base/clock.h"
#include "base/text.h"
#include "client.h"
#include "error_table.h"
#include "reader_thread.h"
#include "win/library.h"

namespace kestrum {
namespace {

// Brings a J1939 session of the interface API up and takes it down again. connect checks its
// arguments and, under lock_, runs connectLocked: settings, library, administration, context,
// clamp key, open, communication trace, reader thread, J1939 start, in that order because each
// step uses what the earlier ones set up. A step that fails before the reader runs goes to
// reportLocked with a level naming how much must be undone; a failed J1939 start goes through
// disconnectLocked instead. The methods ending in Locked expect the caller to hold lock_, while
// the reader shares only core_, the API and the context number.
constexpr const char* kUnit = "_";
constexpr const char* kApplication = "PUDRIX";
constexpr const char* kKl30Kl15Key = "KL30KL15Gaffel";
constexpr int32_t kKl30Kl15ForJ1939 = 63;
constexpr uint8_t kJ1939Start[3] = {0xFF, 0xFF, 0x04};
constexpr uint8_t kJ1939End[3] = {0xFF, 0xFF, 0xFE};
constexpr int32_t kTextSize = 256;
constexpr uint32_t kDisconnectPauseMs = 100;
constexpr uint32_t kReaderStopMs = 5000;
constexpr int16_t kStatusBusy = 1;
constexpr int16_t kStatusError = 2;

// Levels 1 and 2, passed as plain numbers by connectLocked, have no name here and land in the
// default branch of reportLocked, as kNothing does. kNoReport still stores the API error but skips
// both clean-up and text.
enum CleanUp : int32_t {
    kNoReport = -1,
    kNothing = 0,
    kEndContext = 3,
    kWaitEndContext = 4,
    kCloseEndContext = 5,
    kTraceCloseEndContext = 6,
};

}  // namespace

Environment Environment::ofLibrary() {
    return Environment{win::ownModuleDirectory(), "XKAVO32.dll"};
}

Client::Client(Environment environment)
    : environment_(std::move(environment)),
      core_(std::make_shared<ClientCore>()),
      iniFile_(kDefaultIniFile),
      xkavo_(environment_.xkavoName) {}

Client::~Client() {
    // Both flags fall before the join, since the reader goes on while run is true and the join
    // would otherwise wait on it.
    core_->connected = false;
    core_->run = false;
    if (reader_.valid()) reader_.join();
    // A host that never disconnected leaves the interface API with a bound context and its
    // threads: that library stays loaded rather than being unloaded under them.
    if (context_ != -1 && api_) new std::shared_ptr<KavoApi>(api_);
}

// Guarded by iniLock_ rather than lock_, so readSettingsLocked can call it while lock_ is held.
// The result is a copy and stays valid after the guard is gone.
std::string Client::iniFile() const {
    std::lock_guard guard(iniLock_);
    return iniFile_;
}

void Client::readSettingsLocked() {
    settings_ = readSettings(iniFile());
    core_->traces.configure(settings_);
    korb().writeLine(kLevelDetail, "RP1210_Config\n");
}

void Client::traceEnhancedState(int16_t result, int16_t status, int16_t high, int16_t low) {
    char text[kTextSize] = {};
    if (low != 0) api_->getTextForEnhancedState(high, low, text, kTextSize);
    // Ends the text even if the call filled all 256 bytes.
    text[kTextSize - 1] = 0;
    // The cast keeps a negative low from being sign-extended: -1 prints as 0xffff, not 0xffffffff.
    korb().tracePrintf(kLevelError, "ret=%d status=%d enhState=0x%x enhText=%s\n", result, status,
                       uint16_t(low), text);
}

// Returns true only when an error line was written; a result of 0 is traced at successLevel and
// gives false.
bool Client::traceResult(const char* call, int16_t result, uint32_t successLevel) {
    if (result == 0) {
        rp1210().tracePrintf(successLevel, "%s ret=%d\n\n", call, result);
        return false;
    }
    if (!rp1210().enabled(kLevelError)) return false;
    rp1210().tracePrintf(kLevelError, "%s ret=%d (%s)\n\n", call, result,
                         errorTextOrUnknown(result).data());
    return true;
}

// Polls until the started API program is no longer busy and returns 0 or the error that ended it.
// A non-zero result of the status call itself ends the wait at once, because status then says
// nothing reliable about the program.
int16_t Client::statusWaitLocked() {
    korb().writeLine(kLevelDetail, "KavoGetStatusEnhLoopAndError\n");
    for (uint32_t polls = 0;; ++polls) {
        // The first three polls follow each other directly, so a short program costs no delay;
        // from the fourth on the thread gives up its time slice before each poll.
        if (polls >= 3) std::this_thread::yield();
        int16_t status = 0, high = 0, low = 0;
        const int16_t result = api_->getStatusEnhanced(context_, &status, &high, &low);
        if (result != 0) {
            traceEnhancedState(result, status, high, low);
            return result;
        }
        if (low != 0) traceEnhancedState(0, status, high, low);
        if (status == kStatusBusy) continue;
        if (low != 0) traceEnhancedState(0, status, high, low);
        if (status != kStatusError) return 0;
        // The status only says that an error exists; its number has to be fetched separately and
        // becomes the result.
        const int16_t error = api_->getError(context_);
        traceEnhancedState(error, status, high, low);
        return error;
    }
}

int16_t Client::setTelParameterLocked(const uint8_t (&parameter)[3]) {
    // The parameters are constants, so the API gets a writable copy.
    uint8_t bytes[3] = {parameter[0], parameter[1], parameter[2]};
    int16_t result = api_->setTelParameter(context_, 3, bytes);
    if (result == 0) result = statusWaitLocked();
    return result;
}

// Two API programs run in turn, each waited for before the next begins. The first non-zero result
// is returned, and the telegram is not sent if its parameter could not be set.
int16_t Client::sendTelegramLocked(const uint8_t (&parameter)[3], const uint8_t* data,
                                   int32_t size) {
    if (int16_t result = setTelParameterLocked(parameter)) return result;
    int16_t result = api_->sendEcuTel(context_, size, const_cast<uint8_t*>(data));
    if (result == 0) result = statusWaitLocked();
    return result;
}

void Client::endContextLocked() {
    api_->end(context_);
    // The value -1 marks that no context is bound; the destructor and the default branch of
    // reportLocked test for it.
    context_ = -1;
    releaseAdministrationLocked();
}

// Returns code unchanged, so a caller can report, clean up and return in one statement. Higher
// levels fall through into the steps of lower ones: kTraceCloseEndContext stops the trace, then
// closes, waits, and ends the context.
int16_t Client::reportLocked(int16_t code, int16_t apiError, int32_t level) {
    core_->adminError.store(apiError);
    if (level == kNoReport) return code;
    int32_t ctStatus = 0;
    switch (level) {
        case kTraceCloseEndContext:
            api_->comTrcDeactivate(context_, &ctStatus);
            [[fallthrough]];
        case kCloseEndContext:
            api_->close(context_);
            statusWaitLocked();
            endContextLocked();
            break;
        case kWaitEndContext:
            statusWaitLocked();
            [[fallthrough]];
        case kEndContext:
            endContextLocked();
            break;
        default:
            // Nothing bound; only administration calls of our own may need undoing.
            if (context_ == -1 && api_) releaseAdministrationLocked();
            break;
    }
    char text[kTextSize] = {};
    // The text lookup takes no context and therefore still works after the clean-up above has
    // ended it.
    if (api_) api_->getTextForErrorNumber(apiError, text, kTextSize);
    text[kTextSize - 1] = 0;
    korb().tracePrintf(kLevelError, "CKavoApiInterface RP1210A error=%d SARABEL error:%d (%s)\n",
                       code, hostErrorNumber(apiError), text);
    return code;
}

// Takes only what is not already there and remembers it in two flags. If the check succeeds with
// activated at 1, neither flag is set and releaseAdministrationLocked later leaves the
// administration as it was found.
int16_t Client::takeAdministrationLocked() {
    int32_t activated = 0, configured = 0;
    if (api_->checkAdmStatus(&activated, &configured) != 0) {
        if (int16_t result = api_->admInit()) return result;
        ownsAdmInit_ = true;
        // A failed check may have left anything here, and a fresh initialisation still needs
        // activating.
        activated = 0;
    }
    if (activated == 0) {
        if (int16_t result = api_->admActivate()) {
            // Undoes the admInit made just above, if it was ours, before the activation error is
            // returned.
            releaseAdministrationLocked();
            return result;
        }
        ownsActivation_ = true;
    }
    return 0;
}

// Undoes the steps in reverse order. Clearing the flags makes a second call do nothing, so several
// clean-up paths may reach it.
void Client::releaseAdministrationLocked() {
    if (ownsActivation_) api_->admDeactivate();
    if (ownsAdmInit_) api_->admEnd();
    ownsActivation_ = ownsAdmInit_ = false;
}

int16_t Client::connect(bool haveWindow, int16_t deviceId, const char* protocol, int32_t txSize,
                        int32_t rxSize, int16_t appPacketizes) {
    rp1210().tracePrintf(kLevelCall,
                         "RP1210_ClientConnect(hwndClient%sNULL nDeviceID:%d fpchProtocol:%s "
                         "lTxBufferSize:%d lRcvBufferSize:%d nIsAppPacketizingIncomingMsgs:%d)\n",
                         haveWindow ? "!=" : "==", deviceId, protocol ? protocol : "(null)", txSize,
                         rxSize, appPacketizes);
    int16_t result = 0;
    // The device is checked before the protocol: device 1 with a null protocol gives 134, not 136.
    // Buffer sizes and the window are only traced.
    if (deviceId != 0) {
        result = kInvalidDevice;
    } else if (!protocol || !base::ansiEqualNoCase(protocol, "J1939")) {
        result = kInvalidProtocol;
    } else {
        std::lock_guard guard(lock_);
        result = connectLocked(appPacketizes);
    }
    traceResult("RP1210_ClientConnect", result, kLevelCall);
    return result;
}

int16_t Client::connectLocked(int16_t appPacketizes) {
    // A second connect replaces the first session; the result of that disconnect is dropped.
    if (core_->connected) disconnectLocked();
    core_->queue.clear();
    readSettingsLocked();
    lastSendTick_ = 0;
    api_.reset();
    api_ = KavoApi::load(kavolibFolder(settings_.kavoApiPath, environment_.ownFolder));
    if (!api_) return reportLocked(kHardwareNotResponding, 0, kNoReport);
    korb().writeLine(kLevelDetail, "RP1210_ClientConnect\n");

    if (!xkavo_.controlEnable(0)) return reportLocked(kHardwareNotResponding, kApiErrorNoXkavo, 1);
    if (int16_t e = takeAdministrationLocked()) return reportLocked(kHardwareNotResponding, e, 1);
    // The local handle keeps context_ untouched until init has succeeded, so a failure here
    // releases the administration but ends no context.
    int32_t handle = -1;
    if (int16_t e = api_->init(&handle, kUnit, kApplication))
        return reportLocked(kHardwareNotResponding, e, 2);
    context_ = handle;
    // A failed reading or setting of the clamp key ends the context again: leaving it bound
    // would keep the unit taken until the process ends.
    if (int16_t e = api_->getConfigLong(context_, kKl30Kl15Key, &savedKl30Kl15_))
        return reportLocked(kHardwareNotResponding, e, kEndContext);
    // The old value was read into savedKl30Kl15_ first, because disconnectLocked writes it back.
    if (int16_t e = api_->setConfigLong(context_, kKl30Kl15Key, kKl30Kl15ForJ1939))
        return reportLocked(kHardwareNotResponding, e, kEndContext);
    int16_t e = api_->open(context_);
    if (e == 0) e = statusWaitLocked();
    if (e != 0) return reportLocked(kHardwareNotResponding, e, kEndContext);

    int32_t ctStatus = 0;
    if (int16_t e = api_->comTrcActivate(context_, &ctStatus)) {
        korb().writeLine(kLevelError, "error bei KavoComTrcActivate\n");
        return reportLocked(kHardwareNotResponding, e, kWaitEndContext);
    }
    // The call can return 0 and still tell of a failure in ctStatus, so both are tested.
    if (ctStatus != 0) {
        korb().writeLine(kLevelError, "error bei KavoComTrcActivate(2)\n");
        return reportLocked(kHardwareNotResponding, 0, kWaitEndContext);
    }
    if (int16_t e = api_->comTrcSynchronize(context_, &ctStatus)) {
        korb().writeLine(kLevelError, "error bei KavoComTrcSynchronize\n");
        return reportLocked(kHardwareNotResponding, e, kCloseEndContext);
    }
    if (ctStatus != 0) {
        korb().writeLine(kLevelError, "error bei KavoComTrcSynchronize (2)\n");
        return reportLocked(kHardwareNotResponding, kApiErrorTrace, kCloseEndContext);
    }

    // disconnectLocked returns at once while this is false, so the failure path of the J1939 start
    // below depends on it being set here.
    core_->connected = true;
    core_->hardwareStatus.set(true);
    const auto status = core_->hardwareStatus.bytes();
    korb().printHexByteStringExt(kLevelDetail, "Hardwarestatus=", 15, status.data(),
                                 int32_t(status.size()));

    // A new reader starts only if none runs. The join clears away an earlier thread that has
    // already ended.
    if (core_->readerEnded) {
        if (reader_.valid()) reader_.join();
        // Both flags are set before the start: stopReaderLocked leaves run false, and an old
        // readerStarted would end the wait below too early.
        core_->run = true;
        core_->readerStarted = false;
        reader_ = startReaderThread(core_, api_, context_);
        if (!reader_.valid()) {
            korb().tracePrintf(kLevelError, "m_hMsgThread==NULL lastWinError=%d\n", 0);
            core_->connected = false;
            core_->run = false;
            core_->hardwareStatus.set(false);
            return reportLocked(kHardwareNotResponding, kApiErrorTrace, kTraceCloseEndContext);
        }
        while (!core_->readerStarted) base::sleepMs(1);
    }

    const auto parameters = connectParameters(settings_, appPacketizes != 0).encode();
    uint8_t bytes[EcuParameters::kSize];
    std::memcpy(bytes, parameters.data(), sizeof bytes);
    korb().writeLine(kLevelDetail, "InitJ1939\n");
    e = api_->setEcuComm(context_, 0, int32_t(sizeof bytes), bytes);
    if (e == 0) e = statusWaitLocked();
    if (e == 0) e = sendTelegramLocked(kJ1939Start, nullptr, 0);
    // By now the reader runs, so the whole disconnect sequence is needed rather than a clean-up
    // level.
    if (e != 0) {
        core_->adminError.store(e);
        disconnectLocked();
        return kHardwareNotResponding;
    }
    return 0;
}

int16_t Client::disconnect(int16_t clientId) {
    rp1210().tracePrintf(kLevelCall, "RP1210_ClientDisconnect(nClientID:%d)\n", clientId);
    int16_t result = 0;
    {
        std::lock_guard guard(lock_);
        result = disconnectLocked();
    }
    traceResult("RP1210_ClientDisconnect", result, kLevelCall);
    return result;
}

void Client::stopReaderLocked() {
    // Cleared even without a valid thread, so the flag never outlasts a session.
    core_->run = false;
    if (!reader_.valid()) return;
    if (reader_.stop(kReaderStopMs) == win::StopResult::Abandoned) {
        // No thread is ended by force here: it owns what it touches and ends at its next look
        // at the run flag.
        korb().writeLine(kLevelError, "Couldn't stop ReadMsgThread, terminating it\n");
        // Lets the next connectLocked start a new reader although the abandoned one has not
        // reported its end.
        core_->readerEnded = true;
    }
    reader_ = win::Thread();
}

// Without a connection it returns 0, so repeated disconnects do no harm. API errors on the way
// down are ignored so that the later steps still run; only a refusal by XKAVO32 at the end changes
// the result.
int16_t Client::disconnectLocked() {
    if (!core_->connected) return 0;
    core_->hardwareStatus.set(false);
    core_->connected = false;
    base::sleepMs(kDisconnectPauseMs);
    // The reader was given this context, so it is stopped before the trace and the context go.
    stopReaderLocked();

    int32_t ctStatus = 0;
    api_->comTrcDeactivate(context_, &ctStatus);
    korb().writeLine(kLevelDetail, "DeInitJ1939\n");
    if (setTelParameterLocked(kJ1939End) == 0 && api_->sendEcuTel(context_, 0, nullptr) == 0)
        statusWaitLocked();
    api_->reset(context_);
    statusWaitLocked();
    api_->close(context_);
    // Needs the context and so comes before endContextLocked.
    api_->setConfigLong(context_, kKl30Kl15Key, savedKl30Kl15_);
    endContextLocked();

    // Emptied after the reader was stopped, so messages of this session do not reach the next.
    core_->queue.clear();
    if (!xkavo_.controlEnable(1))
        return reportLocked(kHardwareNotResponding, kApiErrorDisconnect, 0);
    return 0;
}

}  // namespace kestrum
