/*
 * Simulates the TVL library in memory for the tests, with a tree of modules, groups, arrays, items
 * and dependencies. The pointers it hands out are invented numbers from allocate() that serve as
 * identities and have no object behind them. Calls are noted as text in calls_, which take() hands
 * over and empties. Results come either from the tree or from fields a test sets, such as status,
 * answer and boolean. A single instance serves the whole process, so its state carries over until
 * reset(). Released addresses are used again, last one first, so a new object can get the pointer
 * of a deleted one.
 */
#include "fake_tvl.h"

#include <algorithm>

namespace gorvinfake {

using namespace std::string_literals;

// An item is known to callers by its address and within its group by its token. Dependencies have
// no record of their own: they are just addresses kept by the item that owns them.
struct FakeTvl::Item {
    uintptr_t address = 0;
    uint32_t token = 0;
    std::vector<uintptr_t> dependencies;
};
// One type serves a module's own group, its further groups and its arrays, so a lookup by address
// can treat all three alike.
struct FakeTvl::Group {
    uintptr_t address = 0;
    uint16_t token = 0;  // an array's
    std::vector<Item> items;
};
// The address of self is the module's pointer as well as that of its own group, which is why
// moduleGroup() can be a plain cast.
struct FakeTvl::Module {
    uint16_t type = 0;
    uint32_t busAddress = 0;
    Group self;
    std::vector<Group> groups;
    std::vector<Group> arrays;
};

namespace {

// The result may be compared and passed back but not dereferenced, because no object lives at that
// address.
template <class T>
T* pointer(uintptr_t address) {
    return reinterpret_cast<T*>(address);
}
uintptr_t address(const void* object) {
    return reinterpret_cast<uintptr_t>(object);
}
std::string number(uint32_t value) {
    return std::to_string(value);
}

}  // namespace

// Constructor and destructor are defined here, after Module, because destroying the owned modules
// in modules_ needs the complete type.
FakeTvl::FakeTvl() = default;
FakeTvl::~FakeTvl() = default;

// Puts the scripted answers back to their defaults and forgets the tree. Nothing is recorded and
// no address goes through release(), since the free list is emptied too.
void FakeTvl::reset() {
    configStatus = portStatus = dlaStatus = status = 0;
    boolean = 1;
    answer = 7;
    refItemIsMissing = false;
    itemType = {4, -3};
    itemValue = 1002;
    moduleIsMissing = false;
    // This value means that no count is scripted, so numModules() reports the real number of
    // modules.
    moduleCount = 0xFFFF;
    password = {};
    shape = {};
    calls_.clear();
    modules_.clear();
    free_.clear();
    // Starting over gives each run after a reset the same addresses, the first being 0x10040.
    next_ = 0x10000;
    config_ = port_ = system_ = 0;
}

// The swap leaves calls_ empty, so a second take() straight after the first returns nothing.
std::vector<std::string> FakeTvl::take() {
    std::vector<std::string> out;
    out.swap(calls_);
    return out;
}

void FakeTvl::record(std::string line) {
    calls_.push_back(std::move(line));
}

// Prefers the address released last, then counts on. After 0x10040 and 0x10080 were given out,
// releasing 0x10040 makes the next call return 0x10040 again and the one after it 0x100C0.
uintptr_t FakeTvl::allocate() {
    if (!free_.empty()) {
        uintptr_t reused = free_.back();
        free_.pop_back();
        return reused;
    }
    next_ += 0x40;
    return next_;
}

// Each address may be released once per allocation; otherwise two later objects would share it.
void FakeTvl::release(uintptr_t at) {
    free_.push_back(at);
}

// The item takes its address before its dependencies do. releaseItem() depends on this order to go
// backwards.
FakeTvl::Item FakeTvl::makeItem(uint32_t token) {
    Item item;
    item.address = allocate();
    item.token = token;
    for (uint16_t d = 0; d < shape.dependencies; ++d) item.dependencies.push_back(allocate());
    return item;
}

FakeTvl::Group FakeTvl::makeGroup(uint16_t token) {
    Group group;
    group.address = allocate();
    group.token = token;
    // Tokens run 1000, 1003, 1006 and so on, and start again in each group, so a token identifies
    // an item within one group only.
    for (uint16_t i = 0; i < shape.items; ++i) group.items.push_back(makeItem(1000u + 3u * i));
    return group;
}

// Releases in the reverse of makeItem()'s order. With an item at A and dependencies at B and C,
// the free list ends C, B, A, so the next item of the same shape gets A, B and C back in their old
// roles.
void FakeTvl::releaseItem(const Item& item) {
    for (auto d = item.dependencies.rbegin(); d != item.dependencies.rend(); ++d) release(*d);
    release(item.address);
}

// Returns the addresses but leaves the group's contents alone; the caller has to clear or erase
// them afterwards, or the tree would still list released addresses.
void FakeTvl::releaseGroup(const Group& group) {
    for (auto item = group.items.rbegin(); item != group.items.rend(); ++item) releaseItem(*item);
    release(group.address);
}

void FakeTvl::releaseGroups(std::vector<Group>& groups) {
    for (auto g = groups.rbegin(); g != groups.rend(); ++g) releaseGroup(*g);
    groups.clear();
}

// Arrays, groups and the module's own group are released in the reverse of the order in which
// addModule() made them. The erase comes last because it destroys the Module that m refers to. The
// index must be within modules_.
void FakeTvl::deleteModule(size_t index) {
    const Module& m = *modules_[index];
    for (auto g = m.arrays.rbegin(); g != m.arrays.rend(); ++g) releaseGroup(*g);
    for (auto g = m.groups.rbegin(); g != m.groups.rend(); ++g) releaseGroup(*g);
    releaseGroup(m.self);
    modules_.erase(modules_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Compares addresses without following the pointer, so a deleted module simply gives null, unless
// its address has since gone to a new module.
const FakeTvl::Module* FakeTvl::findModule(const void* module) const {
    for (const auto& m : modules_)
        if (m->self.address == address(module)) return m.get();
    return nullptr;
}

// Also accepts a module pointer, which finds the module's own group, and an array pointer, because
// these share the address of their group.
const FakeTvl::Group* FakeTvl::findGroup(const void* group) const {
    for (const auto& m : modules_) {
        if (m->self.address == address(group)) return &m->self;
        for (const Group& g : m->groups)
            if (g.address == address(group)) return &g;
        for (const Group& g : m->arrays)
            if (g.address == address(group)) return &g;
    }
    return nullptr;
}

// Lists the module's own group first, then its groups, then its arrays. The pointers lead into the
// tree's vectors, so they hold only until a group, array or module is added or removed.
std::vector<const FakeTvl::Group*> FakeTvl::allGroups() const {
    std::vector<const Group*> out;
    for (const auto& m : modules_) {
        out.push_back(&m->self);
        for (const Group& g : m->groups) out.push_back(&g);
        for (const Group& g : m->arrays) out.push_back(&g);
    }
    return out;
}

std::vector<const FakeTvl::Item*> FakeTvl::allItems() const {
    std::vector<const Item*> out;
    for (const Group* g : allGroups())
        for (const Item& i : g->items) out.push_back(&i);
    return out;
}

// Searches the items of the whole tree and gives null for a pointer that matches none of them.
const FakeTvl::Item* FakeTvl::findItem(const void* item) const {
    for (const Item* i : allItems())
        if (i->address == address(item)) return i;
    return nullptr;
}

// Gives the first module at the bus address. addModule() does not refuse a second one there, which
// would stay hidden behind the first.
tvlModule* FakeTvl::moduleAt(uint32_t busAddress) const {
    for (const auto& m : modules_)
        if (m->busAddress == busAddress) return pointer<tvlModule>(m->self.address);
    return nullptr;
}

// Starts with the module's own group, which numGroups() and group() leave out, and does not
// include the arrays. An unknown module gives an empty list.
std::vector<tvlGroup*> FakeTvl::groupsOf(tvlModule* module) const {
    std::vector<tvlGroup*> out;
    if (const Module* m = findModule(module)) {
        out.push_back(pointer<tvlGroup>(m->self.address));
        for (const Group& g : m->groups) out.push_back(pointer<tvlGroup>(g.address));
    }
    return out;
}

std::vector<tvlArray*> FakeTvl::arraysOf(tvlModule* module) const {
    std::vector<tvlArray*> out;
    if (const Module* m = findModule(module))
        for (const Group& g : m->arrays) out.push_back(pointer<tvlArray>(g.address));
    return out;
}

// Items come in the order of allGroups(): own group, groups, arrays. For two items per group, one
// group and one array that makes six.
std::vector<tvlItem*> FakeTvl::itemsOf(tvlModule* module) const {
    std::vector<tvlItem*> out;
    const Module* m = findModule(module);
    if (m == nullptr) return out;
    std::vector<const Group*> all{&m->self};
    for (const Group& g : m->groups) all.push_back(&g);
    for (const Group& g : m->arrays) all.push_back(&g);
    for (const Group* g : all)
        for (const Item& i : g->items) out.push_back(pointer<tvlItem>(i.address));
    return out;
}

std::vector<tvlDependency*> FakeTvl::dependenciesOf(tvlModule* module) const {
    std::vector<tvlDependency*> out;
    // The result of findItem() can be used at once, because the items were just read from the same
    // tree.
    for (tvlItem* item : itemsOf(module))
        for (uintptr_t d : findItem(item)->dependencies) out.push_back(pointer<tvlDependency>(d));
    return out;
}

// The address is kept in config_ because deleteConfig() releases that one and ignores its
// argument; one configuration at a time is supported. Port and system work the same way.
tvlConfig* FakeTvl::newConfig(const std::string& dataFilePath) {
    record("tvlConfig::tvlConfig " + dataFilePath);
    config_ = allocate();
    return pointer<tvlConfig>(config_);
}
int32_t FakeTvl::verify(const tvlConfig*) {
    record("tvlConfig::verify");
    return configStatus;
}
void FakeTvl::deleteConfig(tvlConfig*) {
    record("tvlConfig::~tvlConfig");
    release(config_);
    config_ = 0;
}
// The bytes go into the recorded line as text, while the result is the scripted password whatever
// was passed in.
gorvin::ScrambledValue FakeTvl::scramblePassword(tvlConfig*, bool decrypt,
                                                 const std::vector<uint8_t>& bytes) {
    record(std::string(decrypt ? "tvlConfig::decryptPassword " : "tvlConfig::encryptPassword ") +
           std::string(bytes.begin(), bytes.end()));
    return password;
}
void FakeTvl::setSimulatorType(tvlConfig*, uint16_t type) {
    record("tvlConfig::setSimulatorType " + number(type));
}
int16_t FakeTvl::dlaIsValid(tvlConfig*, int32_t type) {
    record("tvlConfig::dlaIsValid " + std::to_string(type));
    return boolean;
}
int16_t FakeTvl::langIsValid(tvlConfig*, uint16_t language) {
    record("tvlConfig::langIsValid " + number(language));
    return boolean;
}

tvlPort* FakeTvl::newPort(uint8_t port, uint8_t irq) {
    record("tvlPort::tvlPort " + number(port) + " " + number(irq));
    port_ = allocate();
    return pointer<tvlPort>(port_);
}
int32_t FakeTvl::verify(const tvlPort*) {
    record("tvlPort::verify");
    return portStatus;
}
void FakeTvl::deletePort(tvlPort*) {
    record("tvlPort::~tvlPort");
    release(port_);
    port_ = 0;
}
// Both forms of setDLA share dlaStatus and the recorded name; the number and kind of arguments in
// the line tell them apart.
int32_t FakeTvl::setDLA(tvlPort*, int32_t type, const std::string& protocolName,
                        const std::string& libraryName, uint8_t device, int32_t protocol,
                        int32_t emulate) {
    record("tvlPort::setDLA " + std::to_string(type) + " " + protocolName + " " + libraryName +
           " " + number(device) + " " + std::to_string(protocol) + " " + std::to_string(emulate));
    return dlaStatus;
}
int32_t FakeTvl::setDLA(tvlPort*, int32_t type, int32_t protocol, uint16_t channel, uint32_t first,
                        uint32_t second, uint32_t third) {
    record("tvlPort::setDLA " + std::to_string(type) + " " + std::to_string(protocol) + " " +
           number(channel) + " " + number(first) + " " + number(second) + " " + number(third));
    return dlaStatus;
}
int32_t FakeTvl::setBaudRate(tvlPort*, uint32_t baud) {
    record("tvlPort::setBaudRate " + number(baud));
    return status;
}
void FakeTvl::setLocalAddress(tvlPort*, uint32_t at, int32_t protocol) {
    record("tvlPort::setLocalAddress " + number(at) + " " + std::to_string(protocol));
}
int16_t FakeTvl::autoDetectEnabled(tvlPort*) {
    record("tvlPort::autoDetectEnabled");
    return boolean;
}
void FakeTvl::enableAutoDetect(tvlPort*) {
    record("tvlPort::enableAutoDetect");
}
void FakeTvl::disableAutoDetect(tvlPort*) {
    record("tvlPort::disableAutoDetect");
}
void FakeTvl::yieldResources(tvlPort*) {
    record("tvlPort::yieldResources");
}

tvlSystem* FakeTvl::newSystem() {
    record("tvlSystem::tvlSystem");
    system_ = allocate();
    return pointer<tvlSystem>(system_);
}
// The modules go with their system, last one first, and the system's own address is released after
// them.
void FakeTvl::deleteSystem(tvlSystem*) {
    record("tvlSystem::~tvlSystem");
    while (!modules_.empty()) deleteModule(modules_.size() - 1);
    release(system_);
    system_ = 0;
}
void FakeTvl::connect(tvlSystem*, tvlPort*) {
    record("tvlSystem::connect");
}
void FakeTvl::disconnect(tvlSystem*, tvlPort*) {
    record("tvlSystem::disconnect");
}
// A scripted failure returns before anything is built, leaving the tree and the caller's module
// pointer as they were.
int32_t FakeTvl::addModule(tvlSystem*, uint16_t type, uint32_t busAddress, tvlModule** module) {
    record("tvlSystem::addModule " + number(type) + " " + number(busAddress));
    if (status != 0) return status;
    // Each Module is held by pointer, so it stays where it is in memory when modules_ grows.
    auto m = std::make_unique<Module>();
    m->type = type;
    m->busAddress = busAddress;
    m->self = makeGroup();
    for (uint16_t i = 0; i < shape.groups; ++i) m->groups.push_back(makeGroup());
    // Array tokens begin at 1: two arrays get 1 and 2.
    for (uint16_t i = 0; i < shape.arrays; ++i)
        m->arrays.push_back(makeGroup(static_cast<uint16_t>(i + 1)));
    *module = pointer<tvlModule>(m->self.address);
    modules_.push_back(std::move(m));
    return 0;
}
// Deleting from the end returns the first module's address last, so adding the same modules again
// yields the same pointers.
void FakeTvl::clearModules(tvlSystem*) {
    record("tvlSystem::clearModules");
    while (!modules_.empty()) deleteModule(modules_.size() - 1);
}
int32_t FakeTvl::detect(tvlSystem*, uint32_t argument) {
    record("tvlSystem::detect " + number(argument));
    return status;
}
int16_t FakeTvl::hasModule(tvlSystem*, uint16_t type) {
    record("tvlSystem::hasModule " + number(type));
    return boolean;
}
// A test can force null with moduleIsMissing, or by scripting a moduleCount above the real number:
// with 3 scripted and one module present, indexes 1 and 2 give null.
tvlModule* FakeTvl::module(tvlSystem*, uint16_t index) {
    record("tvlSystem::module " + number(index));
    if (moduleIsMissing || index >= modules_.size()) return nullptr;
    return pointer<tvlModule>(modules_[index]->self.address);
}
uint16_t FakeTvl::numModules(tvlSystem*) {
    record("tvlSystem::numModules");
    return moduleCount != 0xFFFF ? moduleCount : static_cast<uint16_t>(modules_.size());
}
// Removes the first module at the address and returns at once, as the erase shifts the later
// indexes. No match gives 16; a scripted status is returned before the search, with the tree
// unchanged.
int32_t FakeTvl::removeModule(tvlSystem*, uint32_t busAddress) {
    record("tvlSystem::removeModule " + number(busAddress));
    if (status != 0) return status;
    for (size_t i = 0; i < modules_.size(); ++i)
        if (modules_[i]->busAddress == busAddress) {
            deleteModule(i);
            return 0;
        }
    return 16;
}

// Works for a pointer from this fake because the module and its own group share one address. The
// call is not recorded.
tvlGroup* FakeTvl::moduleGroup(tvlModule* module) {
    return reinterpret_cast<tvlGroup*>(module);
}
tvlGroup* FakeTvl::arrayGroup(tvlArray* array) {
    return reinterpret_cast<tvlGroup*>(array);
}
// Does not count the module's own group; an unknown module counts as having none. The tree walk
// from here to dependency() leaves no recorded lines.
uint16_t FakeTvl::numGroups(tvlModule* module) {
    const Module* m = findModule(module);
    return m ? static_cast<uint16_t>(m->groups.size()) : 0;
}
tvlGroup* FakeTvl::group(tvlModule* module, uint16_t index) {
    const Module* m = findModule(module);
    return m && index < m->groups.size() ? pointer<tvlGroup>(m->groups[index].address) : nullptr;
}
uint16_t FakeTvl::numArrays(tvlModule* module) {
    const Module* m = findModule(module);
    return m ? static_cast<uint16_t>(m->arrays.size()) : 0;
}
tvlArray* FakeTvl::array(tvlModule* module, uint16_t index) {
    const Module* m = findModule(module);
    return m && index < m->arrays.size() ? pointer<tvlArray>(m->arrays[index].address) : nullptr;
}
uint16_t FakeTvl::numItems(tvlGroup* group) {
    const Group* g = findGroup(group);
    return g ? static_cast<uint16_t>(g->items.size()) : 0;
}
// An unknown group and an index past the end both give null, so the caller need not ask numItems()
// first.
tvlItem* FakeTvl::item(tvlGroup* group, uint16_t index) {
    const Group* g = findGroup(group);
    return g && index < g->items.size() ? pointer<tvlItem>(g->items[index].address) : nullptr;
}
uint16_t FakeTvl::numDependencies(tvlItem* item) {
    const Item* i = findItem(item);
    return i ? static_cast<uint16_t>(i->dependencies.size()) : 0;
}
tvlDependency* FakeTvl::dependency(tvlItem* item, uint16_t index) {
    const Item* i = findItem(item);
    return i && index < i->dependencies.size() ? pointer<tvlDependency>(i->dependencies[index])
                                               : nullptr;
}

// Arrays and dependencies answer the script; their calls are recorded with their arguments.
uint16_t FakeTvl::getArraySize(tvlArray*) {
    record("tvlArray::getArraySize");
    // Keeps the low 16 bits of the answer: 40000 passes whole, 65537 would become 1.
    return static_cast<uint16_t>(answer);
}
uint16_t FakeTvl::getIndex(tvlArray*, uint16_t dimension) {
    record("tvlArray::getIndex " + number(dimension));
    return static_cast<uint16_t>(answer);
}
uint16_t FakeTvl::getLinearIndex(tvlArray*) {
    record("tvlArray::getLinearIndex");
    return static_cast<uint16_t>(answer);
}
uint16_t FakeTvl::maxDimension(tvlArray*) {
    record("tvlArray::maxDimension");
    return static_cast<uint16_t>(answer);
}
uint16_t FakeTvl::maxIndex(tvlArray*, uint16_t dimension) {
    record("tvlArray::maxIndex " + number(dimension));
    return static_cast<uint16_t>(answer);
}
int32_t FakeTvl::nextIndex(tvlArray*, uint16_t dimension) {
    record("tvlArray::nextIndex " + number(dimension));
    return status;
}
int32_t FakeTvl::nextLinearIndex(tvlArray*) {
    record("tvlArray::nextLinearIndex");
    return status;
}
// The value is not looked at and no search takes place. The line holds the token and then the
// dimension, so a test can tell whether the two were swapped.
int32_t FakeTvl::search(tvlArray*, uint32_t token, const tvlValue*, uint16_t dimension) {
    record("tvlArray::search " + number(token) + " " + number(dimension));
    return status;
}
int32_t FakeTvl::setIndex(tvlArray*, uint16_t index, uint16_t dimension) {
    record("tvlArray::setIndex " + number(index) + " " + number(dimension));
    return status;
}
int32_t FakeTvl::setLinearIndex(tvlArray*, uint16_t linear) {
    record("tvlArray::setLinearIndex " + number(linear));
    return status;
}

// Looks through the items for the one holding this dependency's address, and gives null once the
// dependency has been released.
tvlItem* FakeTvl::ownerOf(const tvlDependency* dependency) const {
    for (const Item* i : allItems())
        for (uintptr_t d : i->dependencies)
            if (d == address(dependency)) return pointer<tvlItem>(i->address);
    return nullptr;
}
int32_t FakeTvl::check(tvlDependency*) {
    record("tvlDependency::check");
    return status;
}
void FakeTvl::enforce(tvlDependency*) {
    record("tvlDependency::enforce");
}
int32_t FakeTvl::getComType(tvlDependency*) {
    record("tvlDependency::getComType");
    return static_cast<int32_t>(answer);
}
tvlItem* FakeTvl::getItem(tvlDependency* dependency) {
    record("tvlDependency::getItem");
    return ownerOf(dependency);
}
// Answers with the same item as getItem(), so only the recorded line tells the two calls apart.
// refItemIsMissing affects this member alone.
tvlItem* FakeTvl::getRefItem(tvlDependency* dependency) {
    record("tvlDependency::getRefItem");
    return refItemIsMissing ? nullptr : ownerOf(dependency);
}
uint32_t FakeTvl::getRefToken(tvlDependency*) {
    record("tvlDependency::getRefToken");
    return answer;
}
int32_t FakeTvl::getRule(tvlDependency*) {
    record("tvlDependency::getRule");
    return static_cast<int32_t>(answer);
}
int32_t FakeTvl::ignore(tvlDependency*, uint32_t key) {
    record("tvlDependency::ignore " + number(key));
    return status;
}
int32_t FakeTvl::isBlocking(tvlDependency*) {
    record("tvlDependency::isBlocking");
    return static_cast<int32_t>(answer);
}

// Items: yes/no members answer `boolean`, statuses `status`, numbers `answer` (cut to the
// member's width as the library's C type would be).
int32_t FakeTvl::itemCall(tvlItem*, gorvin::ItemCall member, uint32_t argument) {
    using gorvin::ItemCall;
    // The member's number is the index into the name table, so the table must keep the order of
    // the enum.
    const char* name = gorvin::kItemCallNames[static_cast<size_t>(member)];
    // The argument appears in the line for these members only; for the rest it is left out,
    // whatever the caller passed.
    const bool takes = member == ItemCall::GetFeature || member == ItemCall::GetUsage ||
                       member == ItemCall::HasUsage || member == ItemCall::InFeature ||
                       member == ItemCall::Read || member == ItemCall::SetReadPriority;
    record("tvlItem::"s + name + (takes ? " " + number(argument) : ""));
    switch (member) {
        case ItemCall::CanRead:
        case ItemCall::CanWrite:
        case ItemCall::HasDesiredValue:
        case ItemCall::HasUsage:
        case ItemCall::HasValue:
        case ItemCall::InFeature: return boolean;
        // Decimals are signed: an answer of 0xFFFD comes back as -3, where the default case below
        // would give 65533.
        case ItemCall::GetDecimal: return static_cast<int16_t>(answer);
        case ItemCall::ClearDesiredValue:
        case ItemCall::Read:
        case ItemCall::ResolveWriteDeps:
        case ItemCall::Write: return status;
        // These two keep the full 32 bits, so a token above 65535 is not cut.
        case ItemCall::GetReadInterval:
        case ItemCall::GetToken: return static_cast<int32_t>(answer);
        // Answers 0 even when a test has scripted a failing status.
        case ItemCall::SetReadPriority: return 0;
        default: return static_cast<uint16_t>(answer);
    }
}
int32_t FakeTvl::checkDeps(tvlItem*, bool write, uint16_t& count) {
    record(write ? "tvlItem::checkWriteDeps" : "tvlItem::checkReadDeps");
    // On a failing status count keeps the caller's value, so a test can see whether the caller
    // uses it regardless.
    if (status == 0) count = static_cast<uint16_t>(answer);
    return status;
}
int32_t FakeTvl::getValue(tvlItem*, bool desired, tvlValue* value) {
    record(desired ? "tvlItem::getDesiredValue" : "tvlItem::getValue");
    // The value is written only on success; otherwise it stays as the caller made it.
    if (status == 0) gorvin::LibraryValues::setValue(value, itemValue);
    return status;
}
int32_t FakeTvl::setDesiredValue(tvlItem*, const tvlValue* value) {
    // The number is read out of the value for the recorded line, which shows a test what really
    // arrived. The item itself does not remember it.
    uint32_t n = 0;
    gorvin::LibraryValues::getValue(value, n);
    record("tvlItem::setDesiredValue " + number(n));
    return status;
}
gorvin::ValueType FakeTvl::getType(tvlItem*) {
    record("tvlItem::getType");
    return itemType;
}
// The item is found by address. For an item in a module's own group the result equals the module's
// pointer.
tvlGroup* FakeTvl::getGroup(tvlItem* item) {
    record("tvlItem::getGroup");
    for (const Group* g : allGroups())
        for (const Item& i : g->items)
            if (i.address == address(item)) return pointer<tvlGroup>(g->address);
    return nullptr;
}
double FakeTvl::getPrecision(tvlItem*) {
    record("tvlItem::getPrecision");
    return 0.25;
}

// Modules and groups change the tree as the library does; the rest answers the script.
int32_t FakeTvl::moduleCall(tvlModule* module, gorvin::ModuleCall member, uint32_t argument) {
    using gorvin::ModuleCall;
    const bool takes = member == ModuleCall::DepDisable || member == ModuleCall::RemoveArray ||
                       member == ModuleCall::SetDLTimeout || member == ModuleCall::SetDLTries;
    record("tvlModule::"s + gorvin::kModuleCallNames[static_cast<size_t>(member)] +
           (takes ? " " + number(argument) : ""));
    // The cases below use m directly, so the module must be one that is in the tree.
    Module* m = editModule(module);
    switch (member) {
        // Empties the module but keeps it and its own group, so their pointers, and handles made
        // from them, remain in use.
        case ModuleCall::Depopulate:
            for (auto i = m->self.items.rbegin(); i != m->self.items.rend(); ++i) releaseItem(*i);
            m->self.items.clear();
            releaseGroups(m->groups);
            releaseGroups(m->arrays);
            return 0;
        case ModuleCall::ClearArrays: releaseGroups(m->arrays); return 0;
        case ModuleCall::ClearGroups: releaseGroups(m->groups); return 0;
        // Arrays are matched by token, not by position. With tokens 1 and 2, removing 1 leaves the
        // array with token 2 at index 0, and removing 1 again gives 16.
        case ModuleCall::RemoveArray:
            for (size_t i = 0; i < m->arrays.size(); ++i)
                if (m->arrays[i].token == argument) {
                    releaseGroup(m->arrays[i]);
                    m->arrays.erase(m->arrays.begin() + static_cast<std::ptrdiff_t>(i));
                    return 0;
                }
            return 16;
        // These succeed whatever status is set, whereas members without a case of their own return
        // it.
        case ModuleCall::ClearDesiredValues:
        case ModuleCall::DepEnable:
        case ModuleCall::SetDLTimeout:
        case ModuleCall::SetDLTries: return 0;
        case ModuleCall::DepIsEnabled:
        case ModuleCall::HasDesiredValues: return boolean;
        case ModuleCall::GetAddress: return static_cast<int32_t>(m->busAddress);
        default: return status;
    }
}
// An array that already has the token is handed back with 0 before the status is looked at, so a
// scripted failure affects new arrays only.
int32_t FakeTvl::addArray(tvlModule* module, uint16_t token, tvlArray** array) {
    record("tvlModule::addArray " + number(token));
    Module* m = editModule(module);
    for (const Group& a : m->arrays)
        if (a.token == token) {
            *array = pointer<tvlArray>(a.address);
            return 0;
        }
    if (status != 0) return status;
    // The caller gets the array's invented address and not a pointer into the vector, so it stays
    // good when the vector grows.
    m->arrays.push_back(makeGroup(token));
    *array = pointer<tvlArray>(m->arrays.back().address);
    return 0;
}
// Makes a new group on each successful call, since groups have no token by which to find an
// existing one.
int32_t FakeTvl::addGroup(tvlModule* module, tvlGroup** group) {
    record("tvlModule::addGroup");
    if (status != 0) return status;
    Module* m = editModule(module);
    m->groups.push_back(makeGroup());
    *group = pointer<tvlGroup>(m->groups.back().address);
    return 0;
}
int32_t FakeTvl::checkWriteDeps(tvlModule*, uint16_t& count) {
    record("tvlModule::checkWriteDeps");
    if (status == 0) count = static_cast<uint16_t>(answer);
    return status;
}
// Searches the further groups only: passing the module's own group or an array gives 16 and
// changes nothing.
int32_t FakeTvl::removeGroup(tvlModule* module, tvlGroup* group) {
    record("tvlModule::removeGroup");
    Module* m = editModule(module);
    for (size_t i = 0; i < m->groups.size(); ++i)
        if (m->groups[i].address == address(group)) {
            releaseGroup(m->groups[i]);
            m->groups.erase(m->groups.begin() + static_cast<std::ptrdiff_t>(i));
            return 0;
        }
    return 16;
}
int32_t FakeTvl::setItemValue(tvlModule*, uint32_t token, const tvlValue* value) {
    uint32_t n = 0;
    gorvin::LibraryValues::getValue(value, n);
    record("tvlModule::setItemValue " + number(token) + " " + number(n));
    return status;
}

// Builds the recorded line first, then acts on the tree. Three members are noted without
// arguments, two with both, and the rest with the first only. The group may also be a module's own
// group or an array.
int32_t FakeTvl::groupCall(tvlGroup* group, gorvin::GroupCall member, uint32_t first,
                           uint32_t second) {
    using gorvin::GroupCall;
    std::string line = "tvlGroup::"s + gorvin::kGroupCallNames[static_cast<size_t>(member)];
    if (member != GroupCall::AddAllItems && member != GroupCall::ClearItems &&
        member != GroupCall::GetArrayToken)
        line += " " + number(first);
    if (member == GroupCall::AddItemsOfFeatureWithUsage || member == GroupCall::Read)
        line += " " + number(second);
    record(line);
    Group* g = editGroup(group);
    switch (member) {
        // The items and their dependencies are released, last one first, while the group keeps its
        // address.
        case GroupCall::ClearItems:
            for (auto i = g->items.rbegin(); i != g->items.rend(); ++i) releaseItem(*i);
            g->items.clear();
            return 0;
        // Here first is the item's token. With tokens 1000, 1003 and 1006, removing 1003 leaves
        // two items; a token that is not there gives 16.
        case GroupCall::RemoveItem:
            for (size_t i = 0; i < g->items.size(); ++i)
                if (g->items[i].token == first) {
                    releaseItem(g->items[i]);
                    g->items.erase(g->items.begin() + static_cast<std::ptrdiff_t>(i));
                    return 0;
                }
            return 16;
        case GroupCall::GetArrayToken: return g->token;
        case GroupCall::SetReadPriorities: return 0;
        // The remaining members, AddAllItems among them, return the status without adding any
        // items to the tree.
        default: return status;
    }
}
// As with addArray(), a token already in the group gives the existing item and 0 even under a
// failing status, so the group does not get the same token twice this way.
int32_t FakeTvl::addItem(tvlGroup* group, uint32_t token, tvlItem** item) {
    record("tvlGroup::addItem " + number(token));
    Group* g = editGroup(group);
    for (const Item& i : g->items)
        if (i.token == token) {
            *item = pointer<tvlItem>(i.address);
            return 0;
        }
    if (status != 0) return status;
    g->items.push_back(makeItem(token));
    *item = pointer<tvlItem>(g->items.back().address);
    return 0;
}
int32_t FakeTvl::checkReadDeps(tvlGroup*, uint16_t& count) {
    record("tvlGroup::checkReadDeps");
    if (status == 0) count = static_cast<uint16_t>(answer);
    return status;
}
// This is the library's lookup by token in one group, recorded as a call, unlike the fake's own
// findItem() by address. The group must be in the tree, as the lookup result is used directly.
tvlItem* FakeTvl::findItem(tvlGroup* group, uint32_t token) {
    record("tvlGroup::findItem " + number(token));
    for (const Item& i : findGroup(group)->items)
        if (i.token == token) return pointer<tvlItem>(i.address);
    return nullptr;
}
// The token is noted but not looked up: on success the value is itemValue even if the group has no
// such item.
int32_t FakeTvl::getItemValue(tvlGroup*, uint32_t token, tvlValue* value) {
    record("tvlGroup::getItemValue " + number(token));
    if (status == 0) gorvin::LibraryValues::setValue(value, itemValue);
    return status;
}
// Accepts a module's own group, one of its further groups or one of its arrays, and returns the
// module that holds it, or null.
tvlModule* FakeTvl::getModule(tvlGroup* group) {
    record("tvlGroup::getModule");
    for (const auto& m : modules_) {
        bool holds = m->self.address == address(group);
        for (const Group& g : m->groups) holds = holds || g.address == address(group);
        for (const Group& g : m->arrays) holds = holds || g.address == address(group);
        if (holds) return pointer<tvlModule>(m->self.address);
    }
    return nullptr;
}

// The instance is made on first use and lives until the process ends. Tests and plug-in share it,
// so what a test scripts here is what the plug-in's calls get back.
FakeTvl& processFake() {
    static FakeTvl fake;
    return fake;
}

}  // namespace gorvinfake

// The fake plug-in's library is this one.
gorvin::TvlLibrary& gorvin::tvlLibrary() {
    // Defining the accessor here links the plug-in's library calls to the fake without changing
    // the controllers.
    return gorvinfake::processFake();
}
