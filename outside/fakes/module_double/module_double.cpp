/*
 * Plays a vehicle module in memory, for tests that drive device code without hardware. A device
 * object passes each request to ModuleDouble::process, which looks for a planned failure, serves
 * the request against the memory and the name and parameter tables, logs it as a Call and writes
 * the answer back. Sets are split into their items, which come back through process one by one.
 * Asynchronous Vorn requests are answered later, in order, by one thread that starts with the
 * first of them. State is guarded by lock_; methods ending in Locked expect it held, and hooks and
 * request events run with it released.
 */
#include "module_double/module_double.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "base/clock.h"
#include "caldata/collection.h"
#include "caldata/sets_of_requests.h"
#include "caldata/sor_results.h"
#include "com/bstr.h"
#include "com/error_info.h"
#include "com/object.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "device/mfp_request.h"
#include "kernel/error_report.h"
#include "module_double/vorn_record.h"

namespace moduledouble {

namespace {

// Gives an empty vector when the request's data cannot be read, so callers cannot tell that from a
// request without data.
std::vector<uint8_t> bytesOf(IQzRequest* request) {
    com::Variant data;
    std::vector<uint8_t> bytes;
    if (SUCCEEDED(request->get_ReqData(data.out()))) com::variantToBytes(data.get(), bytes);
    return bytes;
}

std::vector<uint8_t> bytesOf(const VARIANT& v) {
    std::vector<uint8_t> bytes;
    com::variantToBytes(v, bytes);
    return bytes;
}

// Sets the data and its length together, so that the length the client reads fits the bytes just
// stored.
void putBytes(IQzRequest* request, const std::vector<uint8_t>& bytes) {
    com::Variant data;
    com::byteArrayVariant(bytes, data.out());
    request->put_ReqData(data.get());
    request->put_ReqDataLength(int32_t(bytes.size()));
}

// The highest byte goes first whatever msbFirst_ says: 0x00012345 becomes 00 01 23 45. The Vorn
// answers that carry an address or a size use this form.
std::vector<uint8_t> msbFirst(uint32_t value) {
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

// Bytes past the end count as 0, so short data gives a number instead of an access out of range:
// 01 02 alone, read at 0, gives 0x01020000.
uint32_t readMsbFirst(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | (at + i < bytes.size() ? bytes[at + i] : 0);
    return value;
}

// A secured module's device answers IQzVornSession and IQzVornSession2; the double's session
// always connects. What a session's user does to it is logged: IQzVornSession's Connect and
// Disconnect, and IQzVornSession2's ToolContext, Disconnect, CreateNewSession and Connect.
class DoubleVornSession : public IQzVornSession {
  public:
    using ImplementedInterface = IQzVornSession;
    // Until this is called the session works but logs nothing. The pointer is not owned, so the
    // module has to outlive the device.
    void bindSession(ModuleDouble* module) { sessionModule_ = module; }
    HRESULT get_ToolContext(IQzDictionary**) override { return E_NOTIMPL; }
    HRESULT get_RemoteContext(IQzDictionary**) override { return E_NOTIMPL; }
    HRESULT get_configuration(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_MaximumSendLength(int32_t*) override { return E_NOTIMPL; }
    HRESULT Connect(IQzDictionary*, BSTR) override {
        if (sessionModule_ != nullptr) sessionModule_->recordDeviceCall("Connect");
        return S_OK;
    }
    HRESULT Disconnect() override {
        if (sessionModule_ != nullptr) sessionModule_->recordDeviceCall("Disconnect");
        return S_OK;
    }
    HRESULT CreateNewSession(IQzVornSession**) override { return E_NOTIMPL; }

  protected:
    ~DoubleVornSession() = default;

  private:
    ModuleDouble* sessionModule_ = nullptr;
};

// The second session interface, with texts in place of dictionaries. Its log entries carry the
// arguments, such as "Disconnect 1", so a test can check what was passed and not just that a call
// came.
class DoubleVornSession2 : public IQzVornSession2 {
  public:
    using ImplementedInterface = IQzVornSession2;
    void bindSession2(ModuleDouble* module) { session2Module_ = module; }
    HRESULT get_ToolContext(BSTR* context) override {
        // Logged before the pointer is checked, so a call that ends in E_POINTER is in the log
        // too.
        record("ToolContext");
        return giveSessionText(context, "tool-context");
    }
    HRESULT get_RemoteContext(BSTR* context) override { return giveSessionText(context, ""); }
    HRESULT get_configuration(BSTR* configuration) override {
        return giveSessionText(configuration, "");
    }
    HRESULT get_MaximumSendLength(int32_t* length) override {
        if (length == nullptr) return E_POINTER;
        *length = 0;
        return S_OK;
    }
    HRESULT Connect(BSTR toolContext, BSTR configuration) override {
        record("Connect " + com::Bstr(toolContext).ansi() + " " + com::Bstr(configuration).ansi());
        return S_OK;
    }
    HRESULT Disconnect(int16_t sendClose) override {
        record("Disconnect " + std::to_string(sendClose != 0 ? 1 : 0));
        return S_OK;
    }
    HRESULT CreateNewSession(IQzVornSession2** session) override {
        record("CreateNewSession");
        // The new session is this same object with one more reference, which the caller has to
        // release. Calls on it therefore land in the same log.
        if (session == nullptr) return E_POINTER;
        *session = this;
        AddRef();
        return S_OK;
    }

  protected:
    ~DoubleVornSession2() = default;

  private:
    void record(std::string call) {
        if (session2Module_ != nullptr) session2Module_->recordDeviceCall(std::move(call));
    }
    // Detaching passes the string to the caller, who has to free it; without it the Bstr would
    // free the text on return.
    static HRESULT giveSessionText(BSTR* out, const char* text) {
        if (out == nullptr) return E_POINTER;
        *out = com::Bstr(text).detach();
        return S_OK;
    }
    ModuleDouble* session2Module_ = nullptr;
};

// The device over a module; a secured module's device also answers IQzVornSession.
template <class... Extra>
class CModuleDevice : public com::Object<CModuleDevice<Extra...>, IQzWnxDevice, Extra...,
                                         com::SupportErrorInfo<IQzWnxDevice>> {
  public:
    // Has to run before the device is handed out: the methods below use module_ without a null
    // check. The module is not owned and must live longer than the device.
    void bind(ModuleDouble* module, std::string configuration) {
        module_ = module;
        configuration_ = std::move(configuration);
        // With no extra interfaces the fold over an empty pack is false, so the plain device
        // compiles without naming a base class it lacks.
        if constexpr ((std::is_same_v<Extra, DoubleVornSession> || ...))
            this->DoubleVornSession::bindSession(module);
        if constexpr ((std::is_same_v<Extra, DoubleVornSession2> || ...))
            this->DoubleVornSession2::bindSession2(module);
    }
    HRESULT get_Password(BSTR* password) override {
        if (!password) return E_POINTER;
        *password = com::Bstr(module_->password()).detach();
        return S_OK;
    }
    HRESULT put_Password(BSTR password) override {
        module_->setPassword(com::Bstr(password).ansi());
        return S_OK;
    }
    HRESULT get_State(tagDeviceStateEnum* state) override {
        if (!state) return E_POINTER;
        *state = module_->state();
        return S_OK;
    }
    HRESULT Open(BSTR configuration) override {
        module_->recordDeviceCall("Open " + com::Bstr(configuration).ansi());
        return S_OK;
    }
    HRESULT Process(IQzRequest* request) override {
        if (!request) return E_INVALIDARG;
        // Errors and status come straight from the module; the device keeps no state of its own
        // about a request.
        return module_->process(request);
    }
    HRESULT Close() override {
        module_->recordDeviceCall("Close");
        return S_OK;
    }
    HRESULT get_DeviceConfiguration(BSTR* configuration) override {
        if (!configuration) return E_POINTER;
        *configuration = com::Bstr(configuration_).detach();
        return S_OK;
    }
    HRESULT get_DeviceInfo(BSTR* information) override {
        if (!information) return E_POINTER;
        *information = com::Bstr("").detach();
        return S_OK;
    }

  protected:
    ~CModuleDevice() = default;

  private:
    ModuleDouble* module_ = nullptr;
    std::string configuration_;
};

// The failure of a scripted call, with error information as a device would set it.
HRESULT failWith(HRESULT hr, const char* text) {
    return kernel::guardMethod("CModuleDevice::Process", GUID_NULL, [&]() -> HRESULT {
        kernel::raiseError(hr, iidOf<IQzWnxDevice>(), "%s", text);
    });
}

// The device set the double builds from a set request's items: processing it serves the items'
// requests in order and writes their results.
class CModuleSet : public com::Object<CModuleSet, IQzWnxSet> {
  public:
    // Holds a reference to both, so the item and its request stay alive for as long as the set
    // that processes them.
    struct Entry {
        com::Ptr<IQzSetItem> item;
        com::Ptr<IQzRequest> request;
    };
    void bind(ModuleDouble* module, std::vector<Entry> entries) {
        module_ = module;
        entries_ = std::move(entries);
    }
    // A failed item does not stop the set: the rest are still served, and the failure shows in
    // that item's result and in the SOR_E_SETFAILED returned at the end. With no entries the loop
    // is skipped and the result is S_OK.
    HRESULT Process() override {
        bool failed = false;
        for (const Entry& entry : entries_) {
            const bool done = SUCCEEDED(module_->process(entry.request.get()));
            // Starts as a failure, so a request whose status cannot be read does not count as
            // done.
            tagRequestStatusEnum status = REQUEST_FAIL;
            entry.request->get_ReqStatus(&status);
            // Both signs are needed: a scripted outcome can return a success code from process and
            // still set a status other than REQUEST_SUCCESS.
            const HRESULT result =
                done && status == REQUEST_SUCCESS ? SOR_S_SUCCESS : SOR_E_WNXERROR;
            entry.item->put_Result(result);
            entry.item->put_ResultText(com::Bstr(caldata::sorResultText(result)));
            entry.request->put_ReqStatus(result == SOR_S_SUCCESS ? REQUEST_SUCCESS : REQUEST_FAIL);
            failed = failed || result != SOR_S_SUCCESS;
        }
        return failed ? SOR_E_SETFAILED : S_OK;
    }

  protected:
    ~CModuleSet() = default;

  private:
    ModuleDouble* module_ = nullptr;
    std::vector<Entry> entries_;
};

// The set items of a set request, each with its request; false when an item is no set item or
// its request is no read, write, command or Vorn request.
bool entriesOf(IQzSetRequest* set, std::vector<CModuleSet::Entry>& entries) {
    com::Ptr<IQzCollection> items;
    // A set without a collection counts as an empty set, not as an error.
    if (FAILED(set->get_Requests(items.put())) || !items) return true;
    int32_t count = 0;
    items->get_Count(&count);
    for (int32_t i = 0; i < count; ++i) {
        com::Variant value;
        if (FAILED(items->get_Item(com::Variant(i).get(), value.out()))) return false;
        // Converted sets hold their items as VT_UNKNOWN, clients' sets mostly as VT_DISPATCH.
        com::Ptr<IQzSetItem> item;
        // IDispatch derives from IUnknown and both pointers share the VARIANT's union, so punkVal
        // serves for either type.
        if ((value.vt() == VT_DISPATCH || value.vt() == VT_UNKNOWN) && value.get().punkVal)
            item = com::Ptr<IUnknown>(value.get().punkVal).as<IQzSetItem>();
        if (!item) return false;
        com::Ptr<IUnknown> unknown;
        item->get_request(unknown.put());
        auto request = unknown ? unknown.as<IQzRequest>() : nullptr;
        // Stays unknown when the item has no request, and the check below then refuses it. That
        // check also refuses a set inside a set. Entries gathered before a refusal stay in the
        // vector, so the caller must drop it on false.
        tagRequestTypeEnum type = BRASTLE_UNKNOWN;
        if (request) request->get_ReqType(&type);
        if (type != BRASTLE_READ && type != BRASTLE_WRITE && type != BRASTLE_COMMAND &&
            type != BRASTLE_VORN)
            return false;
        entries.push_back({item, request});
    }
    return true;
}

// Where named entries the name table lacks are placed.
constexpr uint32_t kReservedEntryArea = 0xFFFF0000;

// Milliseconds of the same monotonic clock that stamps Call::atMs, so the times in events can be
// compared with those of the logged calls.
double timeStamp() {
    return double(base::clock().monotonicMs());
}

}  // namespace

std::string deviceConfiguration(Link link) {
    if (link == Link::J1708)
        return "<wnxDeviceConfiguration><protocol><J1708><LinkSimulator><ScriptingFileName>"
               "j1708.txt</ScriptingFileName></LinkSimulator></J1708>"
               "<InstructionProtocol>BRASTLE_MFPJ1708_16_NOCRC</InstructionProtocol></protocol>"
               "</wnxDeviceConfiguration>";
    // Any link other than J1708 gets the J1939 text.
    return "<wnxDeviceConfiguration><protocol><J1939><LinkSimulator><ScriptingFileName>"
           "j1939.txt</ScriptingFileName></LinkSimulator></J1939>"
           "<InstructionProtocol>BRASTLE_MFPJ1939</InstructionProtocol></protocol>"
           "<sourceDestinationAddress><sourceAddress>F9</sourceAddress><destinationAddress>0"
           "</destinationAddress></sourceDestinationAddress></wnxDeviceConfiguration>";
}

ModuleDouble::ModuleDouble(Link link, bool secured) : link_(link), secured_(secured) {}

// The flag is set under the lock so that the answer thread cannot miss it between testing its
// condition and going to sleep. The join then waits for an answer being delivered to finish;
// answers still queued are dropped, because answerLoop tests stopping_ before it takes the next
// one.
ModuleDouble::~ModuleDouble() {
    {
        std::lock_guard hold(lock_);
        stopping_ = true;
    }
    answersChanged_.notify_all();
    if (answerer_.joinable()) answerer_.join();
}

com::Ptr<IQzWnxDevice> ModuleDouble::device() {
    return deviceWithConfiguration(deviceConfiguration(link_));
}

// Each call makes a new device, but they all work on this one module, so memory, faults, scripts
// and logs are shared between them.
com::Ptr<IQzWnxDevice> ModuleDouble::deviceWithConfiguration(std::string configuration) {
    if (secured_) {
        auto device = com::make<CModuleDevice<DoubleVornSession, DoubleVornSession2>>();
        device->bind(this, std::move(configuration));
        return device.as<IQzWnxDevice>();
    }
    auto device = com::make<CModuleDevice<>>();
    device->bind(this, std::move(configuration));
    return device.as<IQzWnxDevice>();
}

void ModuleDouble::setMemory(uint32_t address, std::vector<uint8_t> bytes) {
    std::lock_guard hold(lock_);
    memory_.set(address, bytes.data(), bytes.size());
}

// Changes only bytes that exist already, while the hook gets the full run as passed in. The hook
// is copied and called after the lock is released, so that it may call the module's methods.
// Requests served by serveMfp or the Vorn instructions use writeLocked directly and do not reach
// the hook.
void ModuleDouble::write(uint32_t address, const std::vector<uint8_t>& bytes) {
    WriteHook hook;
    {
        std::lock_guard hold(lock_);
        writeLocked(address, bytes);
        hook = writeHook_;
    }
    if (hook) hook(*this, address, bytes);
}

void ModuleDouble::setWriteHook(WriteHook hook) {
    std::lock_guard hold(lock_);
    writeHook_ = std::move(hook);
}

// Byte i is i * 7 + 3 modulo 256: 3, 10, 17, and so on, with 255 at 36 and 6 at 37. As 7 is odd,
// 256 bytes in a row are all different, so a read shifted by a few bytes shows. No lock is taken
// here, since setMemory takes it.
void ModuleDouble::fillPattern(uint32_t address, uint32_t length) {
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = uint8_t((i * 7 + 3) & 0xFF);
    setMemory(address, std::move(bytes));
}

std::vector<uint8_t> ModuleDouble::memory(uint32_t address, uint32_t length) const {
    std::lock_guard hold(lock_);
    return readLocked(address, length);
}

void ModuleDouble::addName(int32_t name, uint32_t address) {
    std::lock_guard hold(lock_);
    names_[name] = address;
}

// Only the place and size are stored; the bytes there have to be set with setMemory, or they read
// as 0xFF and writes to them are lost.
void ModuleDouble::addParameter(uint32_t id, uint32_t address, uint32_t size) {
    std::lock_guard hold(lock_);
    parameters_[id] = {address, size};
}

void ModuleDouble::addDescriptor(int16_t number, std::string text) {
    std::lock_guard hold(lock_);
    descriptors_[number] = std::move(text);
}

void ModuleDouble::setOperationAnswer(uint32_t operation, std::vector<uint8_t> answer) {
    std::lock_guard hold(lock_);
    operations_[operation] = std::move(answer);
}

// Memory is not converted. A two-byte 0x1234 stored as 34 12 before a switch to the highest byte
// first is read back by namedValue as 0x3412, so the order has to be chosen before values are set.
void ModuleDouble::setByteOrderMsbFirst(bool msbFirst) {
    std::lock_guard hold(lock_);
    msbFirst_ = msbFirst;
}

// The caller holds the lock. An entry without an address gets one here and keeps it, so later
// requests by name find it as well.
uint32_t ModuleDouble::entryAddressLocked(int32_t entry) {
    const auto name = names_.find(entry);
    if (name != names_.end()) return name->second;
    // Not in the name table: a place of its own in the reserved area.
    const uint32_t address = kReservedEntryArea + 8 * uint32_t(entry);
    names_[entry] = address;
    return address;
}

// Makes the entry and its bytes exist if they did not, so a later write request to that name takes
// effect. A size of at most 4 is expected, as the shift must stay below 32.
void ModuleDouble::setNamedValue(int32_t entry, uint32_t value, uint32_t size) {
    std::lock_guard hold(lock_);
    const uint32_t address = entryAddressLocked(entry);
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) {
        // For 0x1234 in two bytes, highest first, byte 0 is shifted by 8 and gives 12, and byte 1
        // by 0 and gives 34; in the other order the shifts are 0 and 8, giving 34 12.
        const uint32_t shift = 8 * (msbFirst_ ? size - 1 - i : i);
        bytes[i] = uint8_t(value >> shift);
    }
    memory_.set(address, bytes.data(), bytes.size());
}

// An unknown entry gives 0, but a known one whose bytes were not set gives 0xFF in each byte, so
// 0xFFFF for a size of 2. The method is const and does not place the entry as setNamedValue does.
uint32_t ModuleDouble::namedValue(int32_t entry, uint32_t size) const {
    std::lock_guard hold(lock_);
    const auto name = names_.find(entry);
    if (name == names_.end()) return 0;
    const std::vector<uint8_t> bytes = readLocked(name->second, size);
    uint32_t value = 0;
    for (uint32_t i = 0; i < size; ++i)
        value |= uint32_t(bytes[i]) << (8 * (msbFirst_ ? size - 1 - i : i));
    return value;
}

// Only remembers the range; its bytes come into existence with the erase command or setMemory.
void ModuleDouble::setCalibrationArea(uint32_t address, uint32_t length) {
    std::lock_guard hold(lock_);
    calibrationArea_ = {address, length};
}

void ModuleDouble::setCommandHook(tagMfpCommandEnum command, CommandHook hook) {
    std::lock_guard hold(lock_);
    hooks_[command] = std::move(hook);
}

// A hook replaces the built-in effect of its command instead of adding to it. It is copied under
// the lock and run without it, so that it may call back into the module. Commands without a hook
// or a case below have no effect and still succeed.
void ModuleDouble::runCommand(tagMfpCommandEnum command) {
    CommandHook hook;
    {
        std::lock_guard hold(lock_);
        if (const auto found = hooks_.find(command); found != hooks_.end()) hook = found->second;
    }
    if (hook) {
        hook(*this);
        return;
    }
    switch (command) {
        case MFP_ERASE_DEF_CAL: {
            std::lock_guard hold(lock_);
            // The fill makes the whole area exist, which is what lets the writes after an erase
            // take effect: writeLocked skips absent bytes. Without an area set, the erase does
            // nothing.
            if (calibrationArea_) {
                const auto [address, length] = *calibrationArea_;
                memory_.fill(address, length, 0xFF);
            }
            return;
        }
        case MFP_RUN_BOOT_LOADER:
            setRunLocation(kRunLocationBootLoader);
            return;
        case MFP_RUN_DEF_CODE_AND_DATA:
            setRunLocation(kRunLocationApplication);
            // Only this one status moves on; any other status word is left as it was.
            if (statusWord() == kStatusMemoryValid) setStatusWord(kStatusValidProgram);
            return;
        case MFP_STOP_BROADCAST: {
            std::lock_guard hold(lock_);
            broadcastStopped_ = true;
            return;
        }
        default:
            return;
    }
}

bool ModuleDouble::broadcastStopped() const {
    std::lock_guard hold(lock_);
    return broadcastStopped_;
}

void ModuleDouble::setState(tagDeviceStateEnum state) {
    std::lock_guard hold(lock_);
    state_ = state;
}

tagDeviceStateEnum ModuleDouble::state() const {
    std::lock_guard hold(lock_);
    return state_;
}

// Counts from 1, while the fault stores how many matches to let pass: 3 is stored as 2, so two
// matching requests go by and the third gets the outcome. Each fault works once.
void ModuleDouble::failRequest(RequestMatch match, int nth, Outcome outcome) {
    std::lock_guard hold(lock_);
    faults_.push_back({match, nth - 1, std::move(outcome)});
}

// Reads what the request is before taking the lock, then looks through the faults in the order
// they were added. A fault for a Vorn operation compares only the operation number. Otherwise
// BRASTLE_UNKNOWN matches any type and -1 any number, where the number is the read name, write
// name or command.
std::optional<Outcome> ModuleDouble::faultFor(IQzRequest* request) {
    tagRequestTypeEnum type = BRASTLE_UNKNOWN;
    request->get_ReqType(&type);
    int32_t number = -1;
    com::Ptr<IQzRequest> held(request);
    if (auto read = held.as<IQzMfpReadRequest>()) {
        read->get_ReadName(&number);
    } else if (auto write = held.as<IQzMfpWriteRequest>()) {
        write->get_WriteName(&number);
    } else if (auto command = held.as<IQzMfpCommandRequest>()) {
        tagMfpCommandEnum value{};
        command->get_Command(&value);
        number = value;
    }
    // Stays -1 unless the request records an operation to execute, so a fault for an operation
    // ignores the other Vorn instructions.
    int32_t operation = -1;
    if (auto record = held.as<IModuleDoubleVornRecord>()) {
        tagQzVornInstructionEnum instruction{};
        uint32_t recorded = 0;
        uint16_t length = 0;
        com::Variant data;
        record->GetInstruction(&instruction, &recorded, &length, data.out());
        if (instruction == VORN_EXECUTE_OPERATION) operation = int32_t(recorded);
    }
    std::lock_guard hold(lock_);
    for (auto fault = faults_.begin(); fault != faults_.end(); ++fault) {
        const RequestMatch& match = fault->match;
        if (match.vornOperation) {
            if (operation < 0 || match.number != operation) continue;
        } else {
            if (match.type != BRASTLE_UNKNOWN && match.type != type) continue;
            if (match.number != -1 && match.number != number) continue;
        }
        // The search goes on after counting, so one request can count for several waiting faults.
        // It ends at the first fault that is due, and later faults do not count that request.
        if (fault->remaining-- > 0) continue;
        Outcome outcome = std::move(fault->outcome);
        faults_.erase(fault);
        return outcome;
    }
    return std::nullopt;
}

// Outcomes are used up in the order given, one for each request that has no fault of its own. A
// set takes none itself, but its items do.
void ModuleDouble::script(Outcome outcome) {
    std::lock_guard hold(lock_);
    scripts_.push_back(std::move(outcome));
}

std::vector<Call> ModuleDouble::calls() const {
    std::lock_guard hold(lock_);
    return calls_;
}

void ModuleDouble::clearCalls() {
    std::lock_guard hold(lock_);
    calls_.clear();
}

// Returns and empties the log under one lock, so a call logged meanwhile lands either in this
// result or in the next one.
std::vector<std::string> ModuleDouble::takeDeviceCalls() {
    std::lock_guard hold(lock_);
    return std::exchange(deviceCalls_, {});
}

void ModuleDouble::recordDeviceCall(std::string call) {
    std::lock_guard hold(lock_);
    deviceCalls_.push_back(std::move(call));
}

void ModuleDouble::setCallHook(CallHook hook) {
    std::lock_guard hold(lock_);
    callHook_ = std::move(hook);
}

// Stops the next answer from being taken; one already being delivered is finished. Requests are
// still accepted and their answers queue up.
void ModuleDouble::holdAnswers() {
    std::lock_guard hold(lock_);
    held_ = true;
}

void ModuleDouble::releaseAnswers() {
    {
        std::lock_guard hold(lock_);
        held_ = false;
    }
    answersChanged_.notify_all();
}

// Held answers count as settled, since waiting for them would not end until they are released.
// Must not be called from code that runs inside FireInterim or Finish on the answer thread:
// answering_ is still true there, so it would wait for itself.
void ModuleDouble::waitForAnswers() {
    std::unique_lock hold(lock_);
    answersChanged_.wait(hold, [&] { return (answers_.empty() || held_) && !answering_; });
}

void ModuleDouble::answerLater(Answer answer) {
    {
        std::lock_guard hold(lock_);
        answers_.push_back(std::move(answer));
        // Tested under the lock, so two requests at once cannot start two threads. The new thread
        // waits for the lock until this block ends.
        if (!answerer_.joinable()) answerer_ = std::thread([this] { answerLoop(); });
    }
    answersChanged_.notify_all();
}

// Delivers one answer at a time, first in, first out: its interim answers, then the final one.
void ModuleDouble::answerLoop() {
    std::unique_lock hold(lock_);
    for (;;) {
        answersChanged_.wait(hold, [&] { return stopping_ || (!held_ && !answers_.empty()); });
        if (stopping_) return;
        Answer answer = std::move(answers_.front());
        answers_.pop_front();
        // Set under the same lock as the removal from the queue. Otherwise waitForAnswers could
        // see an empty queue and return while the last answer is still being delivered.
        answering_ = true;
        // Events reach client code, which may send the next request or call the module; with the
        // lock held that would block.
        hold.unlock();
        for (const Interim& interim : answer.interims) {
            com::Variant data;
            if (!interim.data.empty()) com::byteArrayVariant(interim.data, data.out());
            answer.request->FireInterim(interim.code, timeStamp(), data.ptr());
        }
        com::Variant data;
        if (answer.data) com::byteArrayVariant(*answer.data, data.out());
        answer.request->Finish(answer.code, timeStamp(), data.ptr(), answer.status,
                               answer.wnxStatus);
        // Lets go of the request before answering_ is cleared, so that this thread no longer holds
        // a reference once waitForAnswers returns, and the release runs without the lock.
        answer.request = nullptr;
        hold.lock();
        answering_ = false;
        answersChanged_.notify_all();
    }
}

// Absent memory reads as 0xFF, the same value an erase leaves.
std::vector<uint8_t> ModuleDouble::readLocked(uint32_t address, uint32_t length) const {
    return memory_.read(address, length, 0xFF);
}

// Writes to addresses that do not exist are dropped without an error and still read as 0xFF
// afterwards.
void ModuleDouble::writeLocked(uint32_t address, const std::vector<uint8_t>& bytes) {
    memory_.overwrite(address, bytes.data(), bytes.size());
}

// Faults come before scripts, and a fault leaves the script queue untouched. A faulted request is
// logged but has no effect; a scripted one is carried out first, and then the script decides its
// status and result, even if serving it failed. Without either, the result of serving it counts.
HRESULT ModuleDouble::process(IQzRequest* request) {
    Call call;
    call.atMs = base::clock().monotonicMs();
    request->get_ReqProtocol(&call.protocol);
    request->get_ReqType(&call.type);
    // Sets leave before a fault or script is looked up, since each item passes through here on its
    // own.
    if (call.type == BRASTLE_SET) return serveSet(request);
    request->get_Timeout(&call.timeout);
    request->get_Retries(&call.retries);
    request->put_ReqStatus(REQUEST_PROCESSING);
    std::optional<Outcome> outcome = faultFor(request);
    const bool faulted = outcome.has_value();
    if (!faulted) {
        std::lock_guard hold(lock_);
        if (!scripts_.empty()) {
            outcome = scripts_.front();
            scripts_.erase(scripts_.begin());
        }
    }
    auto record = com::Ptr<IQzRequest>(request).as<IModuleDoubleVornRecord>();
    bool asynchronous = false;
    HRESULT hr = S_OK;
    std::optional<std::vector<uint8_t>> answer;
    // A Vorn request has to offer the record interface, as the instruction is read from it;
    // another implementation gets E_INVALIDARG.
    if (call.protocol == REQUEST_VORN) {
        int32_t flag = 0;
        if (auto marked = com::Ptr<IQzRequest>(request).as<IQzRequest2>())
            marked->get_Asynchronous(&flag);
        asynchronous = flag != 0;
        hr = record ? serveVorn(call, record.get(), answer, !faulted) : E_INVALIDARG;
    } else {
        hr = serveMfp(request, call, !faulted);
    }
    // The call is logged before its hook runs, so the hook finds it in calls(). It runs before an
    // asynchronous answer is queued and without the lock.
    CallHook hook;
    {
        std::lock_guard hold(lock_);
        calls_.push_back(call);
        hook = callHook_;
    }
    if (hook) hook(call);
    // A scripted failure code is returned at once even for an asynchronous request. Otherwise the
    // client gets S_OK now, with the status left at REQUEST_PROCESSING, and learns the real result
    // from the final answer, including a failure to serve it.
    if (asynchronous && record && !(outcome && FAILED(outcome->hr))) {
        Answer later{record, {}, 0, answer, REQUEST_SUCCESS, 0};
        if (outcome) {
            later.interims = outcome->interims;
            later.code = outcome->responseCode;
            later.status = outcome->reqStatus;
            later.wnxStatus = outcome->wnxStatus;
        } else if (FAILED(hr)) {
            later.status = REQUEST_FAIL;
        }
        // An answer that did not succeed carries no data, even if the instruction produced some.
        if (later.status != REQUEST_SUCCESS) later.data.reset();
        answerLater(std::move(later));
        return S_OK;
    }
    // No answer leaves the request's data alone, while an empty one replaces it with no bytes.
    if (answer && SUCCEEDED(hr)) putBytes(request, *answer);
    if (outcome) {
        request->put_WnxStatus(outcome->wnxStatus);
        request->put_ReqStatus(outcome->reqStatus);
        if (record) record->SetResponse(outcome->responseCode);
        if (FAILED(outcome->hr))
            return failWith(outcome->hr, "Scripted failure of the module double.");
        return outcome->hr;
    }
    if (FAILED(hr)) {
        request->put_ReqStatus(REQUEST_FAIL);
        return failWith(hr, "The module double cannot serve the request.");
    }
    request->put_ReqStatus(REQUEST_SUCCESS);
    return S_OK;
}

HRESULT ModuleDouble::serveSet(IQzRequest* request) {
    auto set = com::Ptr<IQzRequest>(request).as<IQzSetRequest>();
    if (!set) return failWith(E_INVALIDARG, "Expecting a set of requests");
    auto manage = set.as<IQzManageSetRequest>();
    com::Ptr<IQzWnxSet> deviceSet;
    if (manage) manage->get_WnxSet(deviceSet.put());
    // The set is built once and offered to the request, so that processing the request again can
    // use it without going through the items.
    if (!deviceSet) {
        std::vector<CModuleSet::Entry> entries;
        if (!entriesOf(set.get(), entries))
            return failWith(E_INVALIDARG, "Expecting read, write or command requests in the set");
        auto built = com::make<CModuleSet>();
        built->bind(this, std::move(entries));
        deviceSet = built.as<IQzWnxSet>();
        if (manage) manage->put_WnxSet(deviceSet.get());
    }
    Call call;
    call.atMs = base::clock().monotonicMs();
    call.type = BRASTLE_SET;
    com::Ptr<IQzCollection> items;
    if (SUCCEEDED(set->get_Requests(items.put())) && items) items->get_Count(&call.length);
    {
        std::lock_guard hold(lock_);
        // Logged before the items run, so in calls() the set stands ahead of its own requests. Its
        // length is the number of items, not of bytes.
        calls_.push_back(call);
    }
    if (FAILED(deviceSet->Process()))
        return failWith(SOR_E_SETFAILED, "Errors in controlled or optimized set processing");
    return S_OK;
}

// Fills in the call first, so that a request with a planned failure is still logged in full, and
// stops before touching the module when effect is false.
HRESULT ModuleDouble::serveMfp(IQzRequest* request, Call& call, bool effect) {
    com::Ptr<IQzRequest> held(request);
    if (auto read = held.as<IQzMfpReadRequest>()) {
        tagMfpReadTypeEnum type{};
        read->get_ReadType(&type);
        call.mfpType = type;
        read->get_ReadName(&call.name);
        int32_t address = 0;
        read->get_Address(&address);
        call.address = uint32_t(address);
        read->get_ReadOffset(&call.offset);
        request->get_ReqDataLength(&call.length);
        tagMfpInstProtocolEnum protocol{};
        read->get_MfpInstProtocol(&protocol);
        call.instructionProtocol = protocol;
        if (!effect) return S_OK;
        std::lock_guard hold(lock_);
        uint32_t from = call.address;
        if (type == MFP_GET_DATA_BY_NTN || type == MFP_GET_DATA_BY_NTN_OFFSET ||
            type == MFP_GET_ADDR_AT_NTN) {
            const auto name = names_.find(call.name);
            if (name == names_.end()) {
                // The status set here reaches the client only when no outcome applies; process
                // overwrites it with the outcome's own status otherwise.
                request->put_WnxStatus(32);
                return E_FAIL;
            }
            from = name->second;
        }
        // Answers with the address itself, lowest byte first whatever msbFirst_ says: 0x00012345
        // gives 45 23 01 00. The requested length is not used.
        if (type == MFP_GET_ADDR_AT_NTN) {
            std::vector<uint8_t> bytes{uint8_t(from), uint8_t(from >> 8), uint8_t(from >> 16),
                                       uint8_t(from >> 24)};
            putBytes(request, bytes);
            return S_OK;
        }
        // A plain read by name ignores the offset. For a name at 0x2000 and an offset of 4 it
        // reads at 0x2000, and the read with offset at 0x2004. Reads by address add the offset to
        // the given address.
        if (type != MFP_GET_DATA_BY_NTN) from += uint32_t(call.offset);
        putBytes(request, readLocked(from, uint32_t(call.length)));
        return S_OK;
    }
    if (auto write = held.as<IQzMfpWriteRequest>()) {
        tagMfpWriteTypeEnum type{};
        write->get_WriteType(&type);
        call.mfpType = type;
        write->get_WriteName(&call.name);
        int32_t address = 0;
        write->get_Address(&address);
        call.address = uint32_t(address);
        write->get_WriteOffset(&call.offset);
        tagMfpWriteMethodEnum method{};
        write->get_WriteMethod(&method);
        call.writeMethod = method;
        call.data = bytesOf(request);
        call.length = int32_t(call.data.size());
        tagMfpInstProtocolEnum protocol{};
        write->get_MfpInstProtocol(&protocol);
        call.instructionProtocol = protocol;
        if (!effect) return S_OK;
        std::lock_guard hold(lock_);
        uint32_t to = call.address;
        if (type == MFP_WRITE_DATA_BY_NTN || type == MFP_WRITE_BY_NTN_OFFSET) {
            const auto name = names_.find(call.name);
            if (name == names_.end()) {
                request->put_WnxStatus(32);
                return E_FAIL;
            }
            to = name->second;
        }
        // The same rule as for reads: only the plain write by name leaves the offset out.
        if (type != MFP_WRITE_DATA_BY_NTN) to += uint32_t(call.offset);
        writeLocked(to, call.data);
        return S_OK;
    }
    if (auto command = held.as<IQzMfpCommandRequest>()) {
        tagMfpCommandEnum number{};
        command->get_Command(&number);
        call.mfpType = number;
        tagMfpInstProtocolEnum protocol{};
        command->get_MfpInstProtocol(&protocol);
        call.instructionProtocol = protocol;
        request->get_ReqDataLength(&call.length);
        call.data = bytesOf(request);
        // Keeps no more bytes than the stated length and adds none: 8 bytes with a length of 3
        // become 3, with a length of 10 stay 8, and with a negative length become 0.
        call.data.resize(std::min(call.data.size(), std::size_t(std::max(call.length, 0))));
        // No lock is held here, unlike in the read and write branches, because runCommand takes it
        // itself and may call a hook.
        if (effect) runCommand(number);
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT ModuleDouble::serveVorn(Call& call, IModuleDoubleVornRecord* record,
                                std::optional<std::vector<uint8_t>>& answer, bool effect) {
    uint32_t number = 0;
    uint16_t length = 0;
    com::Variant data;
    record->GetInstruction(&call.instruction, &number, &length, data.out());
    // Holds the recorded number whatever the instruction, so for an operation or a parameter the
    // call's address is that number and no memory address.
    call.address = number;
    call.length = length;
    call.data = bytesOf(data.get());
    if (!effect) return S_OK;
    return vornInstruction(call.instruction, number, length, call.data, answer);
}

// A hook for an operation replaces the built-in answer. Without one the instruction is served
// under the lock already held; with one the lock is released first, so that the hook may use the
// module.
HRESULT ModuleDouble::vornInstruction(tagQzVornInstructionEnum instruction, uint32_t number,
                                      uint16_t length, const std::vector<uint8_t>& data,
                                      std::optional<std::vector<uint8_t>>& answer) {
    OperationHook hook;
    {
        std::lock_guard hold(lock_);
        if (instruction == VORN_EXECUTE_OPERATION)
            if (const auto found = operationHooks_.find(number); found != operationHooks_.end())
                hook = found->second;
        if (!hook) return vornInstructionLocked(instruction, number, length, data, answer);
    }
    return hook(*this, data, answer);
}

void ModuleDouble::setOperationHook(uint32_t operation, OperationHook hook) {
    std::lock_guard hold(lock_);
    operationHooks_[operation] = std::move(hook);
}

std::optional<uint32_t> ModuleDouble::nameAddress(int32_t name) const {
    std::lock_guard hold(lock_);
    const auto found = names_.find(name);
    if (found == names_.end()) return std::nullopt;
    return found->second;
}

// The caller holds the lock. An answer left unset means success without data, which differs from
// an empty answer.
HRESULT ModuleDouble::vornInstructionLocked(tagQzVornInstructionEnum instruction, uint32_t number,
                                            uint16_t length, const std::vector<uint8_t>& data,
                                            std::optional<std::vector<uint8_t>>& answer) {
    switch (instruction) {
        case VORN_GET_DATA_BY_ADDRESS:
            answer = readLocked(number, length);
            return S_OK;
        case VORN_SET_DATA_BY_ADDRESS:
            writeLocked(number, data);
            return S_OK;
        case VORN_GET_PARAMETERS_BY_ID:
        case VORN_SET_PARAMETERS_BY_ID: {
            const size_t count = data.empty() ? 0 : data[0];
            // The data is a count, then that many 4-byte ids, highest byte first, then for a set
            // the values in the same order. With a count of 2 the ids start at 1 and 5 and the
            // values at 9.
            size_t at = 1 + 4 * count;
            std::vector<uint8_t> read;
            for (size_t i = 0; i < count; ++i) {
                const auto parameter = parameters_.find(readMsbFirst(data, 1 + 4 * i));
                // Parameters set before the unknown id keep their new values, while a get returns
                // none of what it has read so far.
                if (parameter == parameters_.end()) return E_FAIL;
                const auto [address, size] = parameter->second;
                if (instruction == VORN_GET_PARAMETERS_BY_ID) {
                    const auto bytes = readLocked(address, size);
                    read.insert(read.end(), bytes.begin(), bytes.end());
                } else {
                    // Both ends are held to the data's size, so values cut short write only the
                    // bytes that are there. With sizes 2 and 4 and values from 9, the first takes
                    // bytes 9 and 10 and the second 11 to 14.
                    std::vector<uint8_t> bytes(
                        data.begin() + long(std::min(at, data.size())),
                        data.begin() + long(std::min(at + size, data.size())));
                    writeLocked(address, bytes);
                    at += size;
                }
            }
            if (instruction == VORN_GET_PARAMETERS_BY_ID) answer = std::move(read);
            return S_OK;
        }
        case VORN_GET_ADDRESS_BY_PARAMETER_ID: {
            const auto parameter = parameters_.find(number);
            if (parameter == parameters_.end()) return E_FAIL;
            answer = msbFirst(parameter->second.address);
            return S_OK;
        }
        case VORN_EXECUTE_OPERATION:
            // The descriptor number is two bytes, highest first: 01 02 asks for 258. With less
            // data the operation falls through to the answers given by setOperationAnswer.
            if (number == 7 && data.size() >= 2) {
                const auto descriptor = descriptors_.find(int16_t((data[0] << 8) | data[1]));
                if (descriptor == descriptors_.end()) return E_FAIL;
                answer = std::vector<uint8_t>(descriptor->second.begin(), descriptor->second.end());
                return S_OK;
            }
            // Takes a parameter id and answers its size in four bytes, so a size of 2 gives 00 00
            // 00 02. An answer given by setOperationAnswer for this number is not used; only a
            // hook can replace it.
            if (number == 28) {
                const auto parameter = parameters_.find(readMsbFirst(data, 0));
                if (parameter == parameters_.end()) return E_FAIL;
                answer = msbFirst(parameter->second.size);
                return S_OK;
            }
            // An operation without a given answer succeeds with no data, so tests need to prepare
            // only the answers they look at.
            if (const auto given = operations_.find(number); given != operations_.end())
                answer = given->second;
            return S_OK;
        default:
            return E_INVALIDARG;
    }
}

// Also reached through the device's put_Password; the module keeps one password for all of its
// devices.
void ModuleDouble::setPassword(std::string password) {
    std::lock_guard hold(lock_);
    password_ = std::move(password);
}

std::string ModuleDouble::password() const {
    std::lock_guard hold(lock_);
    return password_;
}

}  // namespace moduledouble
