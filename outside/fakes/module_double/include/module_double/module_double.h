// The module double: a simulated engine control module behind a device object, for the tests
// of the data access and the components above it. The module is memory at 32-bit addresses
// with a name table (name -> address) and a parameter table (id -> address); the device
// object answers IQzWnxDevice (and IQzVornSession when the module is secured) and its Process
// serves
// - Mfp reads and writes by address, by name, by name and offset, and MFP_GET_ADDR_AT_NTN (the
//   address least significant byte first);
// - the double's own Vorn requests ("Halvard.VornRequest" in libmoduledouble, which a test
//   registers in its own install root): data by address, parameters by id (the parameter list
//   of one count byte and 4-byte ids, most significant byte first, then the data), the address
//   of a parameter (4 bytes most significant first), and operations 7 (descriptor text) and
//   28 (parameter size, 4 bytes most significant first); any other operation answers the bytes
//   set for it, or nothing.
// - Mfp commands, each with its effect on the module (below);
// - sets of requests (ReqType BRASTLE_SET): a set request (else E_INVALIDARG "Expecting a set
//   of requests") whose WnxSet is null gets a device set of the double, built from the read,
//   write, command and Vorn requests of its items, held as VT_DISPATCH or VT_UNKNOWN (another
//   request: E_INVALIDARG "Expecting read, write or command requests in the set"); processing
//   it serves the items in order, writes
//   each item's Result and ResultText (SOR_S_SUCCESS, or SOR_E_WNXERROR for a failed request)
//   and its request's ReqStatus, and fails with SOR_E_SETFAILED "Errors in controlled or
//   optimized set processing" when any item failed.
// Every Process call is logged (with its instruction protocol, retries and data), a set as one
// BRASTLE_SET call (its length the number of items) followed by its items' calls. An outcome
// scripted for the next call replaces the module's answer: the request gets the WnxStatus,
// ReqStatus and ResponseCode, and Process returns the HRESULT with error information. A fault
// set for the n-th request that matches (a kind of request and its command number or name)
// does the same for that request only, and the module does nothing of it (no bytes read or
// written, no command run). A call without a script succeeds (REQUEST_SUCCESS). Bytes outside
// the memory read as 0xFF; writes there are dropped.
//
// The module's model, usable without any request object (a bus in front of it calls the same
// members): memory, the name and parameter tables, the named entries a transfer looks at (the
// status word at name-table entry 11, the run-location byte at 16, the safe-to-program byte at
// 13, the identifier at 0; values in the module's byte order, most significant first unless
// set otherwise; an entry the name table lacks is placed in a reserved area at 0xFFFF0000 +
// 8 x entry when first written), and the commands. A command runs its hook when one is set
// for it (a family's behaviour), else its default effect:
//   MFP_ERASE_DEF_CAL (2)           the calibration area reads 0xFF;
//   MFP_RUN_BOOT_LOADER (11)        the run location becomes 1 (boot loader);
//   MFP_RUN_DEF_CODE_AND_DATA (7)   the run location becomes 2 (application), and a status
//                                   word of 0x2B16 (memory valid) becomes 0x600D (valid program);
//   MFP_STOP_BROADCAST (4)          broadcasts are stopped (broadcastStopped());
//   any other (13, 20, 21 ...)      nothing.
// The device's State is BRASTLE_OPEN unless set otherwise; the devices keep the Password they
// are given. Opening and closing a device and
// connecting or disconnecting a secured module's session succeed and are noted, in order, in the
// device log (takeDeviceCalls). An operation with a hook runs the hook instead (a family's
// operations: change lock, run location ...).
//
// A Vorn request marked asynchronous (IQzRequest2) is answered on the double's own thread:
// Process returns S_OK at once with the request REQUEST_PROCESSING (a scripted outcome whose
// HRESULT fails refuses it instead, as a device that cannot start it); then the scripted
// interim answers fire InterimResponseReceived, and the final answer sets ReqData (on
// success), ResponseCode and WnxStatus, fires FinalResponseReceived and sets ReqStatus
// (REQUEST_SUCCESS without a script, else the script's). Tests hold the answers back to look at
// a request that is still processing, and wait for them instead of the clock.
//
// Thread-safe: the module's state is under one lock, never held while a request is called.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "caldata/ambrel.h"
#include "com/hresult.h"
#include "com/ptr.h"
#include "device/mfp_request.h"
#include "device/request.h"
#include "device/vorn_request.h"
#include "device/wnx_device.h"
#include "module_double/sparse_memory.h"
#include "module_double/vorn_record.h"

namespace moduledouble {

enum class Link { J1708, J1939 };

// A device configuration in device control's grammar for the link.
std::string deviceConfiguration(Link link);

// An interim answer of an asynchronous Vorn request; no data fires an empty VARIANT.
struct Interim {
    int16_t code = 0;
    std::vector<uint8_t> data{};
};

// What a scripted call answers instead of the module.
struct Outcome {
    HRESULT hr = E_FAIL;
    int32_t wnxStatus = 0;
    tagRequestStatusEnum reqStatus = REQUEST_FAIL;
    int16_t responseCode = 0;         // described as "Scripted response" when not 0
    std::vector<Interim> interims{};  // asynchronous Vorn requests: fired before the final answer
};

// One Process call as the device saw it.
struct Call {
    tagReqProtocolEnum protocol = REQUEST_MFP;
    tagRequestTypeEnum type = BRASTLE_UNKNOWN;
    int32_t mfpType = 0;  // ReadType or WriteType
    int32_t name = -1;
    uint32_t address = 0;
    int32_t offset = 0;
    int32_t length = 0;  // ReqDataLength (Mfp), the recorded length (Vorn), items (set)
    int32_t writeMethod = 0;
    int32_t timeout = 0;
    int16_t retries = 0;
    int32_t instructionProtocol = 0;  // MfpInstProtocol of an Mfp request, else 0
    tagQzVornInstructionEnum instruction{};
    std::vector<uint8_t> data;  // written bytes, a command's data, or the Vorn instruction's data
    uint64_t atMs = 0;          // the process clock's monotonic time of the call
};

// Which Mfp requests a fault applies to: a kind (BRASTLE_READ, BRASTLE_WRITE, BRASTLE_COMMAND;
// BRASTLE_UNKNOWN any) and a number (a command's number, a read's or write's name; -1 any).
// With `vornOperation` it applies to the Vorn requests executing the operation `number` instead
// (the kind is not looked at).
struct RequestMatch {
    tagRequestTypeEnum type = BRASTLE_UNKNOWN;
    int32_t number = -1;
    bool vornOperation = false;
};

// The name-table entries a transfer reads and writes.
inline constexpr int32_t kIdentifierEntry = 0;
inline constexpr int32_t kStatusWordEntry = 11;
inline constexpr int32_t kSafeToProgramEntry = 13;
inline constexpr int32_t kRunLocationEntry = 16;
// Status words and run locations the default commands use.
inline constexpr uint32_t kStatusMemoryValid = 0x2B16;
inline constexpr uint32_t kStatusValidProgram = 0x600D;
inline constexpr uint32_t kRunLocationBootLoader = 1;
inline constexpr uint32_t kRunLocationApplication = 2;

class ModuleDouble {
  public:
    // What a command does to the module instead of its default effect; runs without the
    // module's lock, so it may call any member.
    using CommandHook = std::function<void(ModuleDouble&)>;

    explicit ModuleDouble(Link link = Link::J1939, bool secured = false);
    // Answers still held or under way are dropped.
    ~ModuleDouble();
    ModuleDouble(const ModuleDouble&) = delete;
    ModuleDouble& operator=(const ModuleDouble&) = delete;

    // The device object over this module (one per call; all share the module).
    com::Ptr<IQzWnxDevice> device();
    // A device whose DeviceConfiguration is `configuration` as given.
    com::Ptr<IQzWnxDevice> deviceWithConfiguration(std::string configuration);

    // Memory.
    void setMemory(uint32_t address, std::vector<uint8_t> bytes);
    std::vector<uint8_t> memory(uint32_t address, uint32_t length) const;
    // A write as the module takes it: bytes outside the memory are dropped.
    void write(uint32_t address, const std::vector<uint8_t>& bytes);
    // A pattern fill: byte i of the block is (i * 7 + 3) & 0xFF.
    void fillPattern(uint32_t address, uint32_t length);
    void addName(int32_t name, uint32_t address);
    void addParameter(uint32_t id, uint32_t address, uint32_t size);
    void addDescriptor(int16_t number, std::string text);
    // What ExecuteOperation of `operation` (other than 7 and 28) answers.
    void setOperationAnswer(uint32_t operation, std::vector<uint8_t> answer);
    // What ExecuteOperation of `operation` does instead: its HRESULT and answer bytes. Runs
    // without the module's lock, so it may call any member.
    using OperationHook = std::function<HRESULT(ModuleDouble&, const std::vector<uint8_t>& inputs,
                                                std::optional<std::vector<uint8_t>>& answer)>;
    void setOperationHook(uint32_t operation, OperationHook hook);
    // Where the name table puts `name`; none when it lacks it.
    std::optional<uint32_t> nameAddress(int32_t name) const;
    // A Vorn instruction on the model, whoever carries it (the device's requests, a node on a
    // bus): the number is the address, parameter or operation, `data` the instruction's bytes
    // (parameter list, written bytes, operation inputs); a read's bytes go to `answer`.
    HRESULT vornInstruction(tagQzVornInstructionEnum instruction, uint32_t number, uint16_t length,
                            const std::vector<uint8_t>& data,
                            std::optional<std::vector<uint8_t>>& answer);

    // Named entries: `size` bytes (1 to 4) in the module's byte order.
    void setByteOrderMsbFirst(bool msbFirst);
    void setNamedValue(int32_t entry, uint32_t value, uint32_t size);
    uint32_t namedValue(int32_t entry, uint32_t size) const;
    uint32_t statusWord() const { return namedValue(kStatusWordEntry, 2); }
    void setStatusWord(uint32_t status) { setNamedValue(kStatusWordEntry, status, 2); }
    uint32_t runLocation() const { return namedValue(kRunLocationEntry, 1); }
    void setRunLocation(uint32_t location) { setNamedValue(kRunLocationEntry, location, 1); }

    // Commands: the area MFP_ERASE_DEF_CAL clears, a family's hooks, and running one.
    void setCalibrationArea(uint32_t address, uint32_t length);
    void setCommandHook(tagMfpCommandEnum command, CommandHook hook);
    // Called after each write() (what a bus in front of the module writes), with the address
    // and the bytes as given, without the module's lock; a family's model watches its writes
    // with it. It must not call write() itself.
    using WriteHook = std::function<void(ModuleDouble&, uint32_t, const std::vector<uint8_t>&)>;
    void setWriteHook(WriteHook hook);
    void runCommand(tagMfpCommandEnum command);
    bool broadcastStopped() const;

    // The Password the devices were given last (empty at first).
    void setPassword(std::string password);
    std::string password() const;

    // What get_State of the devices answers.
    void setState(tagDeviceStateEnum state);
    tagDeviceStateEnum state() const;

    // Outcomes of the next calls, in order.
    void script(Outcome outcome);
    // The outcome of the nth (from 1) request that matches, counted from now.
    void failRequest(RequestMatch match, int nth, Outcome outcome);
    std::vector<Call> calls() const;
    void clearCalls();
    // The devices' Open ("Open <configuration>"), Close ("Close") and, on a secured module,
    // the sessions' calls ("Connect", "Disconnect", "ToolContext", "CreateNewSession"), in
    // order; taking them empties the log.
    std::vector<std::string> takeDeviceCalls();
    void recordDeviceCall(std::string call);
    // Called with each single request's call once it is logged and its effect made, before
    // Process returns, on the calling thread and without the module's lock: a test stops a caller
    // at a chosen request to act from another thread meanwhile.
    using CallHook = std::function<void(const Call&)>;
    void setCallHook(CallHook hook);

    // Asynchronous answers given from now on wait until released.
    void holdAnswers();
    void releaseAnswers();
    // Returns once every answer not held has been given (the request's ReqStatus set).
    void waitForAnswers();

    // Used by the device object and its sets.
    HRESULT process(IQzRequest* request);

  private:
    struct Parameter {
        uint32_t address;
        uint32_t size;
    };
    // A final answer and the interim ones before it, for the answering thread.
    struct Answer {
        com::Ptr<IModuleDoubleVornRecord> request;
        std::vector<Interim> interims;
        int16_t code = 0;
        std::optional<std::vector<uint8_t>> data;
        tagRequestStatusEnum status = REQUEST_SUCCESS;
        int32_t wnxStatus = 0;
    };

    struct Fault {
        RequestMatch match;
        int remaining;  // matching requests still to pass before this one
        Outcome outcome;
    };

    std::vector<uint8_t> readLocked(uint32_t address, uint32_t length) const;
    void writeLocked(uint32_t address, const std::vector<uint8_t>& bytes);
    uint32_t entryAddressLocked(int32_t entry);
    std::optional<Outcome> faultFor(IQzRequest* request);
    HRESULT serveSet(IQzRequest* request);
    // With `effect` false the call is only described: nothing read, written or run.
    HRESULT serveMfp(IQzRequest* request, Call& call, bool effect);
    // The answer bytes of a read go to `answer`; with `effect` false the call is only
    // described, as for serveMfp.
    HRESULT serveVorn(Call& call, IModuleDoubleVornRecord* record,
                      std::optional<std::vector<uint8_t>>& answer, bool effect);
    HRESULT vornInstructionLocked(tagQzVornInstructionEnum instruction, uint32_t number,
                                  uint16_t length, const std::vector<uint8_t>& data,
                                  std::optional<std::vector<uint8_t>>& answer);
    void answerLater(Answer answer);
    void answerLoop();

    Link link_;
    bool secured_;
    mutable std::mutex lock_;
    SparseMemory memory_;
    std::map<int32_t, uint32_t> names_;
    std::map<uint32_t, Parameter> parameters_;
    std::map<int16_t, std::string> descriptors_;
    std::map<uint32_t, std::vector<uint8_t>> operations_;
    std::vector<Outcome> scripts_;
    std::vector<Fault> faults_;
    bool msbFirst_ = true;
    std::optional<std::pair<uint32_t, uint32_t>> calibrationArea_;
    std::map<int32_t, CommandHook> hooks_;
    WriteHook writeHook_;
    std::map<uint32_t, OperationHook> operationHooks_;
    CallHook callHook_;
    bool broadcastStopped_ = false;
    tagDeviceStateEnum state_ = BRASTLE_OPEN;
    std::string password_;
    std::vector<Call> calls_;
    std::vector<std::string> deviceCalls_;
    std::condition_variable answersChanged_;
    std::deque<Answer> answers_;
    bool held_ = false;
    bool answering_ = false;
    bool stopping_ = false;
    std::thread answerer_;  // started with the first asynchronous answer
};

// While it lives, "Halvard.WnxDevice" of libmoduledouble (registered in the test's install
// root) gives `device`: a component that makes its device by that ProgID reaches the test's
// module. The device is handed over through the global interface table, under a cookie kept
// in the install root's MODULEDOUBLE.INI.
class ServedDevice {
  public:
    explicit ServedDevice(com::Ptr<IQzWnxDevice> device);
    ~ServedDevice();
    ServedDevice(const ServedDevice&) = delete;
    ServedDevice& operator=(const ServedDevice&) = delete;

  private:
    uint32_t cookie_ = 0;
};

}  // namespace moduledouble
