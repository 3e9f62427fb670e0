// Detection: the system runs the data files' detection attempts over its port, adds the
// modules their rules find and walks the modules behind each through its module file (see
// system_imp.h). The port stays locked for the whole detection, except while a found module is
// made: another thread or process may then take the port, so a detection that finds it lost
// when it takes it back ends with the lost port's status.
#include <functional>
#include <new>
#include <string>

#include "commlib/chain_executor.h"
#include "commlib/current_config.h"
#include "commlib/event.h"
#include "commlib/module.h"
#include "commlib/module_dla_check.h"
#include "commlib/module_file.h"
#include "commlib/port.h"
#include "commlib/port_imp.h"
#include "commlib/port_tables.h"
#include "commlib/system.h"
#include "commlib/system_imp.h"
#include "quelt/quelt.h"

namespace {

// Finds modules by trying steps in order, each naming an address and a rule that yields a module
// type. detect takes the port and hands over to detectOnSimulator or detectOnSetups; found types
// go through addFound, and walkSubModules or walkSimulator then descends from the new module.
// Three members tie these together: portHeld_ tells whether the port is locked now, lostPort_
// carries a port lost during an add up through the loops, and tried_ keeps steps from being
// repeated on one setup. A caller must look at lostPort_ after an add before it goes on.
constexpr uint8_t kSimulatorPort = 23;
// The detection method handed to the module-detection component.
constexpr uint16_t kComponentMethod = 7;
constexpr TVLDlaType kRp1210aAdapter = TVLDlaType(11);

uint32_t keyOf(const tvlDetectStep& step) {
    // Rule key 7 with parameter 2 gives 0x00020007; the low half is the detection method, which
    // the mask and wasTried use.
    return uint32_t(step.ruleKey) | (uint32_t(step.parameter) << 16);
}

// Results after which the next entry (or walk step) is tried.
bool tryOn(TVLStatus s) {
    // TVL_NO_ERROR is not among these, so a loop that should go on after a success has to turn it
    // into one of them first.
    return s == TVL_DL_TIME || s == TVL_MOD_REJ || s == TVL_COMP_ERR;
}

// The token file's full path, for the detection's messages (the data directory ends with its
// separator, as the configuration keeps it).
std::string tokenFilePath(tvlLocalConfig& config) {
    return std::string(config.getFilePath().asText()) + config.tokFileName().asText();
}

// Builds a rule's expression into the system's chain.
class ChainBuilder : public tvlRuleEvaluator {
  public:
    ChainBuilder(tvlMARBELStore& store, tvlReadChain& chain) : store_(store), chain_(chain) {}
    tvlMARBELStore& store() override { return store_; }
    // Sets the expression as the chain's root without running it; the run comes later, through the
    // executor in runDetectionChain.
    TVLStatus evaluate(tvlMARBELElem& rule) override { return chain_.setRoot(&rule); }

  private:
    tvlMARBELStore& store_;
    tvlReadChain& chain_;
};

}  // namespace

TVLStatus tvlLocalSystem::addFound(uint16_t type, uint32_t address, int32_t harnessKeyStatus,
                                   uint32_t harnessKeyInstance) {
    // Capturing by reference is sound because the add has run before addWithPortLetGo returns.
    return addWithPortLetGo(
        [&] { return addModule(type, address, harnessKeyStatus, nullptr, harnessKeyInstance); });
}

TVLStatus tvlLocalSystem::addFoundSecured(uint16_t type, uint32_t address,
                                          const std::string& productId, IQzWnxDevice* device,
                                          int32_t harnessKeyStatus) {
    // Copied before the port is let go, so the add does not read session_ while other threads may
    // be at work.
    const _SessionInitStruct session = session_;
    return addWithPortLetGo([&] {
        return addModuleWithSessionInfo(type, address, productId.c_str(), device, session,
                                        harnessKeyStatus, nullptr);
    });
}

TVLStatus tvlLocalSystem::addWithPortLetGo(const std::function<TVLStatus()>& add) {
    // A new module takes its own lock, the configuration's and the port's in the library's
    // order (module before port): the detection lets go of the port while it makes one.
    tvlPort* port = port_;
    // With the port not held there is nothing to let go, and the add runs directly.
    tvlLocalPort* local = portHeld_ && port != nullptr ? port->obj()->localImp() : nullptr;
    if (local == nullptr) return add();
    local->unlockPort();
    local->runDetectionGapHook();
    struct TakeBack {
        tvlLocalSystem& system;
        tvlPort* port;
        tvlLocalPort& local;
        ~TakeBack() {
            // portHeld_ must be set first, because portStatusAfterGap reads it.
            system.portHeld_ = local.lockPort();
            system.lostPort_ = system.portStatusAfterGap(port, local);
        }
    };
    TVLStatus s = TVL_NO_ERROR;
    {
        // Taken again also when making the module throws.
        TakeBack again{*this, port, *local};
        s = add();
    }
    // A lost port outranks the add's own result, even when the module was made.
    return lostPort_ != TVL_NO_ERROR ? lostPort_ : s;
}

TVLStatus tvlLocalSystem::portStatusAfterGap(tvlPort* port, tvlLocalPort& local) {
    // Not taken again, or disconnected from this system meanwhile: the detection has no port.
    if (!portHeld_ || port_.load() != port) return TVL_NO_PORT;
    // Having the same port locked again is not enough: its state may have changed during the gap,
    // so verify has the last word.
    return local.verify();
}

bool tvlLocalSystem::wasTried(uint32_t address, uint32_t key) const {
    for (const Tried& t : tried_)
        if (t.address == address && (t.key & 0xFFFF) == (key & 0xFFFF)) return true;
    return false;
}

void tvlLocalSystem::markTried(uint32_t address, uint32_t key, uint16_t argument) {
    if (!wasTried(address, key)) tried_.push_back({address, key, argument});
}

TVLStatus tvlLocalSystem::runDetectionChain(const tvlDetectStep& step, uint16_t index,
                                            uint16_t& type) {
    type = 0;
    // Key 0xFFFF stands for no key, and the rule is then found by its index; with a real key the
    // index plays no part in the lookup.
    const uint16_t key = step.ruleKey;
    tvlReadChain* chain = nullptr;
    for (CachedRule& r : rules_)
        if (key == 0xFFFF ? (r.key == 0xFFFF && r.index == index) : r.key == key)
            chain = r.chain.get();
    if (chain == nullptr) {
        tvlDetRuleSource* rules = nullptr;
        {
            // The block ends the hold on the current configuration before the rule is built; the
            // rule source is used after it.
            tvlCurrentConfig config;
            if (config.local() != nullptr) rules = config.local()->detRuleSource();
        }
        // TVL_FILE_FMT is not a result to try on after, so a missing rule source ends the caller's
        // loop.
        if (rules == nullptr) return TVL_FILE_FMT;
        auto made = std::unique_ptr<tvlReadChain>(
            new (std::nothrow) tvlReadChain(&store_, tvlTypeSize(TVL_USHORT), 1, nullptr));
        if (made == nullptr) return TVL_MEM_ERR;
        ChainBuilder builder(store_, *made);
        const TVLStatus s = rules->evaluateRule(builder, key == 0xFFFF ? -1 : key, index);
        // A rule that fails to build is not cached, so the next call builds it afresh.
        if (s != TVL_NO_ERROR) return s;
        // Taken before the move below. The chain itself lives on the heap, so the pointer stays
        // good when rules_ grows.
        chain = made.get();
        rules_.push_back({std::move(made), index, key});
    }
    tvlPort* port = port_;
    if (port == nullptr) return TVL_NO_PORT;
    tvlDLInfo record;
    record.flags = 0;
    record.adapter = TVL_DLA_ANY;
    record.protocol = TVL_PROT_NONE;
    // The step's parameter and argument serve here as timeout and number of tries, so one cached
    // chain can run with different values.
    record.timeout = step.parameter;
    record.tries = step.argument;
    tvlModuleDLACheck context(port, nullptr, 0, port->getLocalAddress(TVL_PROT_NONE), step.address,
                              record);
    tvlOneChainIterator iterator(chain);
    tvlChainExecutor executor(iterator, context);
    TVLStatus s = executor.run(0, 1);
    if (s == TVL_NO_ERROR) {
        tvlValue value;
        s = chain->getValue(value, 0);
        // type stays 0 unless the chain ran and its value could be read. Success with type 0 is
        // possible, and callers take it as no module.
        if (s == TVL_NO_ERROR) type = value.asUint16();
    }
    return s;
}

std::vector<tvlDetectStep> tvlLocalSystem::attemptSteps(tvlModuleSource* source, bool anyLink) {
    tvlPort* port = port_;
    if (source == nullptr || port == nullptr) return {};
    const int32_t adapter = port->getDLAType();
    const int32_t protocol = port->getDLAProtocol();
    const uint16_t n = source->numAttempts();
    for (uint16_t i = 0; i < n; ++i) {
        tvlDetectAttempt a = source->getAttempt(i);
        // The first fitting attempt wins and later ones are not merged in: an entry for any
        // adapter and no protocol, placed first, hides a more specific one after it. With anyLink
        // the first attempt that has steps is taken, whatever its link.
        if (anyLink ? !a.steps.empty()
                    : (a.adapter == adapter || a.adapter == TVL_DLA_ANY) &&
                          (a.protocol == protocol || a.protocol == TVL_PROT_NONE))
            return a.steps;
    }
    return {};
}

// Walks depth first: a module found here has its own file walked before the next step. It returns
// TVL_NO_MOD for a type without a module file, which the level above accepts as the end of a
// branch.
TVLStatus tvlLocalSystem::walkSubModules(tvlLocalConfig& config, uint16_t type) {
    const std::shared_ptr<tvlModuleSource> source = config.moduleFile(type);
    if (source == nullptr) return TVL_NO_MOD;
    if (port_.load() == nullptr) return TVL_NO_PORT;
    // Copied before the next file is opened, which may close this one.
    const std::vector<tvlDetectStep> steps = attemptSteps(source.get(), false);
    for (const tvlDetectStep& step : steps) {
        if (findModule(step.address) != nullptr || wasTried(step.address, keyOf(step))) continue;
        // Marked before the chain runs, so deeper levels of the walk skip the same address and
        // rule; this keeps files that name each other from recursing forever.
        markTried(step.address, keyOf(step), step.argument);
        uint16_t found = 0;
        TVLStatus s = runDetectionChain(step, 0, found);
        if (s == TVL_NO_ERROR && found != 0) {
            s = addFound(found, step.address);
            if (s == TVL_NO_ERROR) s = walkSubModules(config, found);
        }
        if (lostPort_ != TVL_NO_ERROR) return lostPort_;
        // A TVL_DL_TIME at one address moves on to the next step, while a result such as
        // TVL_MEM_ERR ends the whole walk.
        if (s != TVL_NO_ERROR && !tryOn(s) && s != TVL_NO_MOD) return s;
    }
    return TVL_NO_ERROR;
}

TVLStatus tvlLocalSystem::walkSimulator(tvlLocalConfig& config, uint16_t) {
    // The steps are a copy, so changing the simulator type inside the loop does not disturb them.
    const std::vector<tvlDetectStep> steps =
        attemptSteps(config.simulatorFile(config.getSimulatorType()).get(), true);
    for (const tvlDetectStep& step : steps) {
        markTried(step.address, keyOf(step), step.argument);
        // Must come before the recursion, which picks its file by the configuration's current
        // simulator type.
        config.setSimulatorType(step.ruleKey);
        const std::shared_ptr<tvlModuleSource> simulator = config.simulatorFile(step.ruleKey);
        const uint16_t type = simulator != nullptr ? simulator->fileInfo().moduleType : 0;
        // Stands when the step's simulator has no file or no module type, and ends the walk, since
        // it is not a result to try on after.
        TVLStatus s = TVL_FILE_FMT;
        if (type != 0) {
            s = addFound(type, step.address);
            if (s == TVL_NO_ERROR) s = walkSimulator(config, type);
        }
        if (lostPort_ != TVL_NO_ERROR) return lostPort_;
        if (s != TVL_NO_ERROR && !tryOn(s)) return s;
    }
    return TVL_NO_ERROR;
}

TVLStatus tvlLocalSystem::detectOnSimulator(tvlLocalConfig& config) {
    TVLStatus s = TVL_DL_TIME;
    const uint16_t simulatorType = config.getSimulatorType();
    // Without a simulator type the detection ends like one that nothing answered, with
    // TVL_DL_TIME; a type without a usable file gives TVL_FILE_FMT.
    if (simulatorType == 0) return s;
    s = TVL_FILE_FMT;
    const std::shared_ptr<tvlModuleSource> simulator = config.simulatorFile(simulatorType);
    if (simulator == nullptr) return s;
    const uint16_t type = simulator->fileInfo().moduleType;
    if (type == 0) {
        tvlError("Simulator type %lu does not have valid module type",
                 (unsigned long)simulatorType);
        return s;
    }
    s = addFound(type, 0);
    // Only a lost port ends the detection from the walk; its other results are not used.
    if (s == TVL_NO_ERROR) walkSimulator(config, type);
    return lostPort_ != TVL_NO_ERROR ? lostPort_ : s;
}

// Expects a port with a local implementation, which detect has checked. The outer loop goes
// through link setups, the inner one through the steps that fit the setup.
TVLStatus tvlLocalSystem::detectOnSetups(tvlLocalConfig& config, uint32_t mask) {
    tvlPort* port = port_;
    tvlLocalPort* local = port->obj()->localImp();
    tvlDLASource* setups = config.dlaSource();
    tvlDetRuleSource* rules = config.detRuleSource();
    if (setups == nullptr || rules == nullptr) return TVL_FILE_FMT;
    const tvlAdapterInfo start = local->getAdapterSettings();
    const TVLDlaType adapter = port->getDLAType();
    const uint16_t numSetups = setups->numSetups(adapter);
    TVLStatus s = TVL_COMP_ERR;
    // Index 0 is the port's own settings, and index n the data files' setup n - 1. With 2 setups
    // the indexes are 0, 1 and 2, hence the <= in the condition.
    for (uint16_t index = 0; index <= numSetups; ++index) {
        // A step that failed on one setup may succeed on the next, so each setup starts with an
        // empty list.
        tried_.clear();
        int32_t protocol = start.protocol;
        if (index >= 1) {
            tvlAdapterInfo setup;
            if (setups->getSetup(adapter, uint16_t(index - 1), setup) != TVL_NO_ERROR) {
                tvlError("%s: Unable to read setup at index %u from token file",
                         tokenFilePath(config).c_str(), unsigned(index));
                s = TVL_FILE_FMT;
                break;
            }
            if (adapter == kRp1210aAdapter) {
                // For the same protocol the port's own settings are taken over whole. For another
                // one the setup keeps its protocol, but the library text and device id still come
                // from the port.
                if (setup.protocol == start.protocol) {
                    setup = start;
                } else {
                    const char* name = setup.protocol == TVL_PROT_J1939_11 ? "J1939"
                                       : setup.protocol == TVL_PROT_J1708  ? "J1708"
                                                                           : nullptr;
                    if (name != nullptr) {
                        setup.firstText.assign(name, 0xFFFF);
                        setup.flags |= tvlAdapterInfo::kFirstText;
                    }
                    setup.secondText = start.secondText;
                    setup.deviceId = start.deviceId;
                    setup.portAddress = start.deviceId;
                    setup.flags |= tvlAdapterInfo::kSecondText | tvlAdapterInfo::kDeviceId |
                                   tvlAdapterInfo::kPortAddress;
                }
            }
            tvlFillAdapterDefaults(setup, adapter);
            // These settings were already tried at index 0. s keeps the result of the earlier
            // passes.
            if (tvlSameAdapterSettings(setup, start)) continue;
            local->useDetectionSetup(setup);
            protocol = setup.protocol;
        }
        std::vector<tvlDetectStep> steps;
        const uint16_t numAttempts = rules->numAttempts();
        if (numAttempts == 0) {
            // Data files without attempts have every rule run by its index: 3 rules give 3 equal
            // steps, and i tells them apart.
            steps.assign(rules->numRules(), tvlDetectStep{0xFFFFFFFFu, 0xFFFF, 0xFFFF, 0});
        } else {
            for (uint16_t i = 0; i < numAttempts; ++i) {
                tvlDetectAttempt a = rules->getAttempt(i);
                if ((a.adapter == adapter || a.adapter == TVL_DLA_ANY) &&
                    (a.protocol == protocol || a.protocol == TVL_PROT_NONE)) {
                    steps = a.steps;
                    break;
                }
            }
        }
        for (uint16_t i = 0; i < steps.size(); ++i) {
            const tvlDetectStep& step = steps[i];
            const uint32_t key = keyOf(step);
            const uint16_t method = uint16_t(key & 0xFFFF);
            // The mask and the tried list apply to steps from attempts. The equal steps made above
            // share one address and key, so wasTried would let just the first of them run.
            if (numAttempts != 0 &&
                (!(mask & (1u << (method & 31))) || wasTried(step.address, key)))
                continue;
            markTried(step.address, key, step.argument);
            TVLStatus r;
            if (numAttempts != 0 && method == kComponentMethod) {
                uint16_t type = 0;
                r = detectWithComponent(type);
                // Success without a type becomes TVL_COMP_ERR, so that the loop goes on to the
                // next step.
                if (r == TVL_NO_ERROR && type == 0) r = TVL_COMP_ERR;
            } else {
                uint16_t type = 0;
                r = runDetectionChain(step, i, type);
                if (r == TVL_NO_ERROR && type == 0) r = TVL_COMP_ERR;
                if (r == TVL_NO_ERROR) {
                    r = addFound(type, step.address);
                    if (r == TVL_NO_ERROR) {
                        const TVLStatus w = walkSubModules(config, type);
                        if (w == TVL_NO_ERROR) {
                            r = TVL_COMP_ERR;  // try the next entry too
                        } else {
                            port->yieldResources(nullptr);
                            // A type without a module file arrives here as TVL_NO_MOD and ends the
                            // loop; the found module still makes the detection a success below,
                            // unless s is TVL_FILE_FMT.
                            r = w;
                        }
                    }
                }
            }
            // TVL_FILE_FMT sticks once it has been seen; otherwise tvlPreferStatus chooses between
            // the result so far and the new one.
            s = (r == TVL_FILE_FMT || s == TVL_FILE_FMT) ? TVL_FILE_FMT : tvlPreferStatus(s, r);
            if (lostPort_ != TVL_NO_ERROR) return lostPort_;
            if (!tryOn(r)) break;
        }
        // The loop reports TVL_COMP_ERR even after a complete walk, so the module list decides
        // whether the detection succeeded. This also makes again false, and no further setup is
        // tried.
        if (s != TVL_FILE_FMT && !modules_.empty()) s = TVL_NO_ERROR;
        const bool again =
            s == TVL_DL_TIME || s == TVL_DL_ERR || s == TVL_MOD_REJ || s == TVL_COMP_ERR;
        // With automatic detection off the loop ends after index 0, the port's own settings.
        if (!(index < numSetups && port->autoDetectEnabled() && again)) break;
    }
    return s;
}

TVLStatus tvlLocalSystem::detect(uint32_t mask) {
    TVLStatus s = TVL_NO_PORT;
    tvlPort* port = port_;
    tvlLocalPort* local =
        port != nullptr && port->obj() != nullptr ? port->obj()->localImp() : nullptr;
    if (local != nullptr) {
        // The old modules go before the port is taken: deleting one takes its lock, which
        // ranks before the port's.
        facade()->clearModules();
        // Only a lock that was taken is given back.
        portHeld_ = local->lockPort();
        // Cleared before the first add, so a port lost in an earlier detection does not end this
        // one.
        lostPort_ = TVL_NO_ERROR;
        port->setIsVornConnection(0);
        // The configuration outlives its systems; its lock is not held across the detection,
        // which makes modules (their locks rank before the configuration's).
        tvlLocalConfig* c = nullptr;
        {
            tvlCurrentConfig config;
            c = config.local();
        }
        if (c == nullptr) {
            s = TVL_MEM_ERR;
        } else if (port->getDosNum() == kSimulatorPort) {
            s = detectOnSimulator(*c);
        } else {
            s = detectOnSetups(*c, mask);
            // Success with no module in the list is reported as a data-file error instead.
            if (s == TVL_NO_ERROR && modules_.empty()) {
                tvlError("%s: Data files contain no valid type detect rules",
                         tokenFilePath(*c).c_str());
                s = TVL_FILE_FMT;
            }
        }
        // portHeld_ may have changed since the lock above: if an add could not take the port back,
        // there is no lock to give up here.
        if (portHeld_) local->unlockPort();
        portHeld_ = 0;
    }
    // Posted after the port is unlocked and for every outcome, a missing port included, so a
    // listener gets an event for each detection that returns.
    post(tvlSystemEvDetect(s, mask));
    return s;
}
