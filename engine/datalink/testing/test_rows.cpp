/*
 * Supplies scripted rows for the protocol set table and the link protocol table, each steered by a
 * TestProtocolRow or TestLinkRow. A scripted protocol set holds library requests, opens an entry
 * for each on start, and completes it by timer with the outcome the script chose. The scripted
 * link side hands out device links and processes that mostly just count calls. Table functions
 * receive no script pointer when something is created, so one function per protocol number is
 * generated from a template and looks its script up in a static array; afterwards the created
 * object carries the pointer.
 */
#include "datalink/testing/test_rows.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "api/device.h"
#include "api/library_request.h"
#include "api/link_protocol_table.h"
#include "api/protocol_set_table.h"
#include "datalink/wnx_status.h"
#include "kernel/timer.h"
#include "link/generic_device.h"
#include "protocols/generic_process.h"

namespace datalink::testing {
namespace {

// ---- The scripted protocol family ----

std::array<std::atomic<TestProtocolRow*>, kInstructionProtocolCount> protocolScripts{};
std::array<ProtocolSetOps, kInstructionProtocolCount> protocolRows{};

struct TestProtoSet;

// A protocol request made for one library request, until it completes.
struct OpenRequest {
    TestProtoSet* owner;
    INSTR_STRUCT* request;
    int32_t status;
    // Null when the script says the request does not complete by itself; it then stays open until
    // it is aborted, removed or destroyed with the set.
    Timer* timer;
};

struct TestProtoSet {
    TestProtocolRow* script;
    int32_t instruction;
    std::vector<INSTR_STRUCT*> requests{};  // in the order added
    // Ranges from 0 to requests.size(); the upper end means there is no current request.
    size_t cursor = 0;
    // Counts the starts of this set alone, while script->starts adds up those of all sets made
    // from the script.
    uint32_t starts = 0;
    std::vector<OpenRequest*> open{};
};

TestProtoSet* protoSetOf(void* p) {
    return static_cast<TestProtoSet*>(p);
}

// Unlists the entry, ends its timer and frees it, so callers must copy what they still need first.
void dropOpen(TestProtoSet& set, OpenRequest* open) {
    set.open.erase(std::remove(set.open.begin(), set.open.end(), open), set.open.end());
    tmrDestroy(open->timer);
    delete open;
}

void onCompletionTimer(void* userData) {
    auto* open = static_cast<OpenRequest*>(userData);
    // Both values are copied out because dropOpen() deletes the entry they come from.
    INSTR_STRUCT* request = open->request;
    int32_t status = open->status;
    dropOpen(*open->owner, open);  // gone before it reports, so an abort it causes skips it
    reqNoteCompletion(request, status);
}

template <int Instruction>
void* createProtoSet(uint32_t) {
    TestProtocolRow* script = protocolScripts[Instruction].load();
    // Without a live TestProtocolRow for this instruction no set is made, and the caller gets
    // null.
    if (!script) return nullptr;
    script->creates.fetch_add(1);
    return new TestProtoSet{script, Instruction};
}

void destroyProtoSet(void* p) {
    TestProtoSet* set = protoSetOf(p);
    for (OpenRequest* open : set->open) {
        tmrDestroy(open->timer);
        delete open;
    }
    // The set writes to its script here, so the TestProtocolRow must outlive the sets made from
    // it.
    set->script->destroys.fetch_add(1);
    delete set;
}

wnxStatus addRequest(void* p, INSTR_STRUCT* request) {
    TestProtoSet* set = protoSetOf(p);
    // A refused request is not added, and the cursor stays where it was.
    if (int32_t refused = set->script->addStatus.load()) return refused;
    set->requests.push_back(request);
    set->cursor = 0;
    return 0;
}

wnxStatus prepare(void* p, Device*) {
    TestProtoSet* set = protoSetOf(p);
    // Counted before the scripted failure, so failed prepares show up in the count; the requests
    // are then left as they were.
    set->script->prepares.fetch_add(1);
    if (int32_t failed = set->script->prepareStatus.load()) return failed;
    for (INSTR_STRUCT* request : set->requests) {
        reqResetStatus(request);
        // One completion is expected per request, matching the single OpenRequest that start()
        // makes for it.
        reqSetExpectedCount(request, 1);
    }
    return 0;
}

wnxStatus start(void* p, Device*) {
    TestProtoSet* set = protoSetOf(p);
    set->script->starts.fetch_add(1);
    ++set->starts;
    for (INSTR_STRUCT* request : set->requests) {
        reqResetStatus(request);  // a restart runs without a new prepare
        // The command number is read only for command requests and is 0 for others. set->starts is
        // already raised, so the script sees 1 on the first start and can answer a restart
        // differently.
        RequestInfo info{request,
                         request->type,
                         request->type == kRequestCommand ? request->descriptor.command.number : 0,
                         request->address.device,
                         set->instruction,
                         set->starts};
        // With no outcome function set, a default RequestOutcome decides.
        RequestOutcome outcome =
            set->script->outcome ? set->script->outcome(info) : RequestOutcome{};
        auto* open = new OpenRequest{set, request, outcome.status, nullptr};
        // Listed before its timer is created, because onCompletionTimer() takes the entry off this
        // list.
        set->open.push_back(open);
        if (outcome.completes)
            open->timer = tmrCreate(onCompletionTimer, open, outcome.delayMs, kTimerOneShot);
    }
    return 0;
}

wnxStatus abortAll(void* p, Device*) {
    TestProtoSet* set = protoSetOf(p);
    set->script->aborts.fetch_add(1);
    // The list is emptied before anything is reported, so an abort set off by a completion finds
    // nothing left and no request is reported twice.
    std::vector<OpenRequest*> open = std::exchange(set->open, {});
    for (OpenRequest* o : open) {
        // The timer goes before the entry it points to, and the entry before the report; the
        // request pointer is saved for that last step.
        tmrDestroy(o->timer);
        INSTR_STRUCT* request = o->request;
        delete o;
        reqNoteCompletion(request, wnx::kSetError);
    }
    // The scripted status changes only the answer; the requests have been ended by then.
    return set->script->abortStatus.load();
}

wnxStatus setOptions(void* p, uint32_t options, Device*) {
    TestProtoSet* set = protoSetOf(p);
    set->script->optionChanges.fetch_add(1);
    set->script->lastOptions.store(options);
    return 0;
}

// Removes the request under the cursor along with its open entries, without reporting a
// completion. The cursor then rests on the following request: removing B from {A, B, C} at cursor
// 1 leaves {A, C} with the cursor on C.
void removeCurrent(void* p) {
    TestProtoSet* set = protoSetOf(p);
    if (set->cursor >= set->requests.size()) return;
    INSTR_STRUCT* request = set->requests[set->cursor];
    // Loops over a copy, because dropOpen() erases from set->open.
    std::vector<OpenRequest*> open = set->open;
    for (OpenRequest* o : open)
        if (o->request == request) dropOpen(*set, o);
    set->requests.erase(set->requests.begin() + std::ptrdiff_t(set->cursor));
}

void first(void* p) {
    protoSetOf(p)->cursor = 0;
}

// Moves on and tells whether a request is there. With two requests, the first call goes to index 1
// and returns 0, the second goes to 2 and returns kEndOfSet, and further calls stay there.
wnxStatus next(void* p) {
    TestProtoSet* set = protoSetOf(p);
    if (set->cursor < set->requests.size()) ++set->cursor;
    return set->cursor < set->requests.size() ? 0 : wnx::kEndOfSet;
}

INSTR_STRUCT* current(void* p) {
    TestProtoSet* set = protoSetOf(p);
    return set->cursor < set->requests.size() ? set->requests[set->cursor] : nullptr;
}

template <size_t... I>
constexpr std::array<void* (*)(uint32_t), sizeof...(I)> creators(std::index_sequence<I...>) {
    return {&createProtoSet<int(I)>...};
}

// ---- The scripted link machinery ----

std::array<std::atomic<TestLinkRow*>, kLinkProtocolCount> linkScripts{};
std::array<LinkProtocolOps, kLinkProtocolCount> linkRows{};
// Shared by the links of all protocols, so their handles do not repeat until the counter wraps.
std::atomic<LAT_HANDLE> lastLinkHandle{0};

struct TestDeviceLink {
    TestLinkRow* script;
};

// Records the pending reply limit it is given; the remaining operations do nothing and it reports
// itself as not busy.
class TestProcess final : public GenericProcess {
  public:
    explicit TestProcess(TestLinkRow* script) : script_(script) {}
    void setMaxPendingReplies(uint8_t limit) override {
        script_->pendingLimitCalls.fetch_add(1);
        script_->lastPendingLimit.store(limit);
    }
    // The scripted devices carry no protocol requests.
    void withdraw(GenericRequest*, int16_t) override {}
    ListNode* registerRequest(GenericRequest*) override { return nullptr; }
    void unregisterRequest(GenericRequest*) override {}
    void enqueue(GenericRequest*) override {}
    void enqueueFirst(GenericRequest*) override {}
    void abortAll(int32_t) override {}
    int16_t isBusy() override { return 0; }
    void service() override {}

  private:
    TestLinkRow* script_;
};

// One process in the J1939 entries 3 and 7, as that link shares it.
struct TestProcesses : DeviceProcesses {
    explicit TestProcesses(TestLinkRow* s) : script(s), process(s) {
        genericDevice = &device;
        device.setProcess(&process, 3);
        device.setProcess(&process, 7);
    }
    TestLinkRow* script;
    // Declared before device, and so destroyed after it, because device keeps a pointer to it.
    TestProcess process;
    GenericDevice device{500, 8, 7, 1679, 1, 3, 1};
};

template <int LinkProtocol>
wnxStatus openDeviceLink(void** deviceLink, Device* device, int32_t, const LinkConnectArgs&,
                         wnxDeviceOptions* options) {
    TestLinkRow* script = linkScripts[LinkProtocol].load();
    // A refused open is not counted and creates nothing.
    if (int32_t refused = script->openStatus.load()) return refused;
    script->opens.fetch_add(1);
    // fetch_add() returns the old value, so the added 1 makes the first handle 1, not 0.
    device->linkHandle = lastLinkHandle.fetch_add(1) + 1;
    *deviceLink = new TestDeviceLink{script};
    // A scripted address is written into the caller's options, in the field that belongs to the
    // link protocol; without one the options stay unchanged.
    if (script->claimedAddress) {
        if (LinkProtocol == WNX_J1939_11)
            options->localAddress = *script->claimedAddress;
        else
            options->usbLocalAddress = *script->claimedAddress;  // byte 26: J1708 and USB
    }
    return 0;
}

void closeDeviceLink(void* deviceLink) {
    auto* link = static_cast<TestDeviceLink*>(deviceLink);
    link->script->closes.fetch_add(1);
    delete link;
}

wnxStatus createProcesses(DeviceProcesses** processes, void* deviceLink, void*, void*,
                          const char*) {
    TestLinkRow* script = static_cast<TestDeviceLink*>(deviceLink)->script;
    script->processesMade.fetch_add(1);
    *processes = new TestProcesses(script);
    return 0;
}

void destroyProcesses(DeviceProcesses* processes) {
    // createProcesses() makes only TestProcesses, so the downcast holds, and deleting through the
    // derived type destroys its members as well.
    auto* made = static_cast<TestProcesses*>(processes);
    made->script->processesDestroyed.fetch_add(1);
    delete made;
}

template <size_t... I>
constexpr std::array<decltype(&openDeviceLink<0>), sizeof...(I)> openers(
    std::index_sequence<I...>) {
    return {&openDeviceLink<int(I)>...};
}

}  // namespace

TestProtocolRow::TestProtocolRow(int32_t instruction, uint32_t linkMask)
    : instruction_(instruction) {
    static constexpr auto kCreators =
        creators(std::make_index_sequence<kInstructionProtocolCount>());
    // at() throws for an instruction outside the table, before anything has been registered. The
    // row lives in a static array, not in this object.
    ProtocolSetOps& row = protocolRows.at(size_t(instruction));
    row = ProtocolSetOps{linkMask,
                         kCreators[size_t(instruction)],
                         destroyProtoSet,
                         addRequest,
                         start,
                         prepare,
                         abortAll,
                         setOptions,
                         removeCurrent,
                         first,
                         next,
                         current};
    // The script is stored before the row goes live, so createProtoSet() finds it; the destructor
    // undoes the two steps in reverse.
    protocolScripts[size_t(instruction)].store(this);
    previous_ = protocolSetTable().replace(size_t(instruction), &row);
}

TestProtocolRow::~TestProtocolRow() {
    protocolSetTable().replace(size_t(instruction_), static_cast<const ProtocolSetOps*>(previous_));
    protocolScripts[size_t(instruction_)].store(nullptr);
}

TestLinkRow::TestLinkRow(int32_t linkProtocol) : linkProtocol_(linkProtocol) {
    static constexpr auto kOpeners = openers(std::make_index_sequence<kLinkProtocolCount>());
    LinkProtocolOps& row = linkRows.at(size_t(linkProtocol));
    // Clears what an earlier TestLinkRow left, so that only the four operations assigned below are
    // set.
    row = LinkProtocolOps{};
    row.openDeviceLink = kOpeners[size_t(linkProtocol)];
    row.closeDeviceLink = closeDeviceLink;
    row.createProcesses = createProcesses;
    row.destroyProcesses = destroyProcesses;
    // Must come before the table change: openDeviceLink() uses the script without a null check.
    linkScripts[size_t(linkProtocol)].store(this);
    previous_ = linkProtocolTable().replace(size_t(linkProtocol), &row);
}

TestLinkRow::~TestLinkRow() {
    linkProtocolTable().replace(size_t(linkProtocol_),
                                static_cast<const LinkProtocolOps*>(previous_));
    linkScripts[size_t(linkProtocol_)].store(nullptr);
}

}  // namespace datalink::testing
