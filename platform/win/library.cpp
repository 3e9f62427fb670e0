// Loader of dynamic libraries by system name. The table of loaded modules is process-wide,
// as the platform's is; its lock is never held across dlopen/dlclose, because library
// constructors and destructors may load or free other libraries themselves.
//
// Lock order: the table's mutex is a leaf, taken alone: no dlopen or dlclose, no event set and
// no exit handler registered under it. The exit's wait for orphan holds (waitForOrphanHolds)
// gives it up while it waits; a hold's drop takes it again only after its dlclose returned.
// A free's wait for idle holds (endIdleHolds) also gives it up while it waits, and is bounded
// by the holds' own bound: a free called under the dynamic loader's lock (from a library's
// destructor) waits at most that long for a thread whose end needs that lock, then goes on.
#include "win/library.h"

#include "base/text.h"
#include "win/error.h"
#include "win/path_case.h"
#include "win/sync.h"
#include "deadline.h"
#include "build_defaults.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace win {

struct ModuleRecord {
    void* dl = nullptr;
    std::filesystem::path path;
    uint32_t references = 0;
    // The references that are threads' holds, and what tells those threads that only holds
    // are left; `orphaned` once they were told.
    uint32_t holds = 0;
    std::vector<std::shared_ptr<Event>> othersGone;
    bool orphaned = false;
    // The holds whose thread says when it is idle (holdLibraryOf), known by their othersGone.
    struct IdleSignal {
        std::shared_ptr<Event> othersGone;
        std::shared_ptr<Event> idle;
        uint32_t endMs = 0;
    };
    std::vector<IdleSignal> idleSignals;
};

namespace {

namespace fs = std::filesystem;

struct ModuleTable {
    std::mutex mutex;
    std::map<fs::path, std::unique_ptr<ModuleRecord>> byPath;
    // Holds whose other references have all gone, until they are dropped (their unload
    // done): the process's exit waits for them (waitForOrphanHolds).
    uint32_t orphanHolds = 0;
    std::condition_variable orphansDropped;
    // Set once the exit has begun: a hold dropped then unloads nothing.
    bool exiting = false;
    // Notified whenever a hold is dropped (endIdleHolds waits on it).
    std::condition_variable holdDropped;

    // The record behind a handle; nullptr and ERROR_INVALID_HANDLE when it is not loaded.
    ModuleRecord* findLocked(ModuleHandle h) {
        for (auto& [path, record] : byPath)
            if (record.get() == h) return h;
        setLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
};

ModuleTable& moduleTable() {
    static ModuleTable* t = new ModuleTable;  // outlives library destructors run at exit
    return *t;
}

fs::path programPath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

fs::path absoluteClean(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : c;
}

// The file in `dir` whose name equals `fileName` without regard to case.
fs::path findNoCase(const fs::path& dir, const std::string& fileName) {
    std::error_code ec;
    if (fs::is_regular_file(dir / fileName, ec)) return dir / fileName;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (nativeNamesEqualNoCase(entry, fileName) && it->is_regular_file(ec)) return it->path();
    }
    return {};
}

bool endsWithNoCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() &&
           base::ansiEqualNoCase(s.substr(s.size() - suffix.size()), suffix);
}

fs::path locate(std::string_view name, const void* loader) {
    std::error_code ec;
    if (name.find('/') != std::string_view::npos && fs::is_regular_file(fs::path(name), ec))
        return fs::path(name);
    std::vector<std::string> candidates = nativeLibraryNames(name);
    if (candidates.empty()) return {};
    std::vector<fs::path> dirs;
    if (fs::path own = moduleDirectoryOf(loader); !own.empty()) dirs.push_back(own);
    for (fs::path& d : librarySearchPath()) dirs.push_back(std::move(d));
    for (const fs::path& dir : dirs)
        for (const std::string& file : candidates)
            if (fs::path found = findNoCase(dir, file); !found.empty()) return found;
    return {};
}

// An exit handler, registered whenever a library is left to its holds: those threads end on
// their own, and the last of them unloads the library on its way out. The exit must not run
// library destructors (nor walk its list of them) while such an unload runs, nor tear down what
// the threads still use: it waits for them, as an unload waited for them before. Registered
// last, it runs before the destructors of everything loaded until then.
void waitForOrphanHolds() {
    ModuleTable& t = moduleTable();
    std::unique_lock lock(t.mutex);
    t.exiting = true;
    t.orphansDropped.wait(lock, [&] { return t.orphanHolds == 0; });
}

// The threads holding the record, when only their holds are left, counted as orphans once;
// called with the table's lock held, the events are set after it.
std::vector<std::shared_ptr<Event>> othersGoneLocked(ModuleTable& t, ModuleRecord& record) {
    if (record.holds == 0 || record.references != record.holds) return {};
    if (!record.orphaned) {
        record.orphaned = true;
        t.orphanHolds += record.holds;
    }
    return record.othersGone;
}

// A library loaded again while only holds kept it has a host again: its holds are no
// orphans for the exit to wait for (those threads were told, and end on their own).
void disownLocked(ModuleTable& t, ModuleRecord& record) {
    if (!record.orphaned) return;
    record.orphaned = false;
    t.orphanHolds -= record.holds;
    t.orphansDropped.notify_all();
}

// The library the calling thread runs under a hold (enterLibraryHold), if any.
thread_local ModuleHandle ownHold = nullptr;

// Before a free that would leave only holds: tells the holds' threads that are idle now that
// their host goes, and waits up to their bound for those holds to drop, so that this free is
// the last reference. Never on a holding thread for its own hold: it would wait for itself.
void endIdleHolds(ModuleTable& t, ModuleHandle module) {
    if (module == ownHold) return;
    std::vector<ModuleRecord::IdleSignal> signals;
    {
        std::lock_guard lock(t.mutex);
        if (t.findLocked(module) == nullptr) return;
        if (module->holds == 0 || module->references != module->holds + 1) return;
        signals = module->idleSignals;
    }
    // Events are read and set without the table's lock (it is a leaf).
    std::erase_if(signals, [](const ModuleRecord::IdleSignal& s) {
        return s.idle->wait(0) != WAIT_OBJECT_0;
    });
    if (signals.empty()) return;
    uint32_t boundMs = 0;
    for (const ModuleRecord::IdleSignal& s : signals) {
        s.othersGone->set();
        boundMs = std::max(boundMs, s.endMs);
    }
    // The caller's own reference keeps the record: it cannot go while this waits.
    const auto dropped = [&] {
        return std::none_of(signals.begin(), signals.end(), [&](const auto& s) {
            return std::find(module->othersGone.begin(), module->othersGone.end(), s.othersGone) !=
                   module->othersGone.end();
        });
    };
    const Deadline deadline(boundMs);
    std::unique_lock lock(t.mutex);
    while (!dropped() && !deadline.expired()) t.holdDropped.wait_for(lock, deadline.slice());
}

void tellHolders(const std::vector<std::shared_ptr<Event>>& events) {
    if (events.empty()) return;
    std::atexit(waitForOrphanHolds);
    for (const std::shared_ptr<Event>& event : events) event->set();
}

const link_map* linkMapOf(void* dl) {
    link_map* lm = nullptr;
    return dlinfo(dl, RTLD_DI_LINKMAP, &lm) == 0 ? lm : nullptr;
}

}  // namespace

std::vector<fs::path> librarySearchPath() {
    std::vector<fs::path> dirs;
    const char* env = std::getenv("KAVO_LIBRARY_PATH");
    if (env == nullptr) {
        dirs.emplace_back(detail::buildLibraryPath());
        return dirs;
    }
    std::string_view rest(env);
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view part = rest.substr(0, colon);
        if (!part.empty()) dirs.emplace_back(std::string(part));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return dirs;
}

std::vector<std::string> nativeLibraryNames(std::string_view name) {
    size_t sep = name.find_last_of("\\/");
    std::string_view file = sep == std::string_view::npos ? name : name.substr(sep + 1);
    while (!file.empty() && (file.back() == '.' || file.back() == ' ')) file.remove_suffix(1);
    if (file.empty()) return {};
    if (endsWithNoCase(file, ".so") && file.size() > 3) return {std::string(file)};
    std::vector<std::string> stems;
    size_t dot = file.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        stems.emplace_back(file);
    } else if (base::ansiEqualNoCase(file.substr(dot), ".dll")) {
        stems.emplace_back(file.substr(0, dot));
    } else {
        stems.emplace_back(file);
        stems.emplace_back(file.substr(0, dot));
    }
    std::vector<std::string> names;
    for (const std::string& stem : stems) names.push_back("lib" + base::ansiLower(stem) + ".so");
    return names;
}

std::string undecoratedName(std::string_view name) {
    size_t at = name.rfind('@');
    if (at == std::string_view::npos || at + 1 == name.size()) return std::string(name);
    for (size_t i = at + 1; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return std::string(name);
    std::string_view core = name.substr(0, at);
    if (!core.empty() && core.front() == '_') core.remove_prefix(1);
    return core.empty() ? std::string(name) : std::string(core);
}

__attribute__((noinline)) ModuleHandle loadLibrary(std::string_view name) {
    return loadLibraryFor(name, __builtin_return_address(0));
}

ModuleHandle loadLibraryFor(std::string_view name, const void* addressInLoadingModule) {
    fs::path file = locate(name, addressInLoadingModule);
    if (file.empty()) {
        setLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    fs::path key = absoluteClean(file);
    ModuleTable& t = moduleTable();
    {
        std::lock_guard lock(t.mutex);
        if (auto it = t.byPath.find(key); it != t.byPath.end()) {
            ++it->second->references;
            disownLocked(t, *it->second);
            return it->second.get();
        }
    }
    void* dl = dlopen(key.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (dl == nullptr) {
        setLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::unique_lock lock(t.mutex);
    auto& slot = t.byPath[key];
    if (slot) {  // another thread loaded it meanwhile: keep its record, drop our extra open
        ++slot->references;
        disownLocked(t, *slot);
        ModuleHandle h = slot.get();
        lock.unlock();
        dlclose(dl);
        return h;
    }
    slot = std::make_unique<ModuleRecord>(ModuleRecord{dl, key, 1, 0, {}, false, {}});
    return slot.get();
}

void* getProcAddress(ModuleHandle module, std::string_view name) {
    void* dl = nullptr;
    {
        ModuleTable& t = moduleTable();
        std::lock_guard lock(t.mutex);
        if (t.findLocked(module) == nullptr) return nullptr;
        dl = module->dl;
    }
    const link_map* own = linkMapOf(dl);
    // dlsym also searches the library's dependencies; an export counts only when the
    // module itself defines it.
    auto lookup = [&](const std::string& symbol) -> void* {
        void* p = dlsym(dl, symbol.c_str());
        if (p == nullptr) return nullptr;
        Dl_info info;
        link_map* where = nullptr;
        if (dladdr1(p, &info, reinterpret_cast<void**>(&where), RTLD_DL_LINKMAP) == 0 ||
            where != own)
            return nullptr;
        return p;
    };
    std::string given(name);
    if (void* p = lookup(given)) return p;
    if (std::string plain = undecoratedName(name); plain != given)
        if (void* p = lookup(plain)) return p;
    setLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

bool freeLibrary(ModuleHandle module) {
    void* dl = nullptr;
    std::vector<std::shared_ptr<Event>> tell;
    ModuleTable& t = moduleTable();
    endIdleHolds(t, module);
    {
        std::lock_guard lock(t.mutex);
        if (t.findLocked(module) == nullptr) return false;
        if (--module->references > 0) {
            tell = othersGoneLocked(t, *module);
        } else {
            dl = module->dl;
            t.byPath.erase(module->path);
        }
    }
    tellHolders(tell);
    if (dl != nullptr) dlclose(dl);
    return true;
}

bool holdLibraryOf(const void* addressInModule, std::shared_ptr<Event> othersGone,
                   LibraryHold& hold, std::shared_ptr<Event> idle, uint32_t idleEndMs) {
    hold = LibraryHold{};
    Dl_info info;
    link_map* map = nullptr;
    if (dladdr1(addressInModule, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr) {
        setLastError(ERROR_MOD_NOT_FOUND);
        return false;
    }
    if (map->l_name == nullptr || map->l_name[0] == '\0') return true;  // the program
    ModuleTable& t = moduleTable();
    const fs::path key = absoluteClean(map->l_name);
    // A library another loader opened gets a record here, which its own open keeps loaded.
    void* dl = nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        {
            std::lock_guard lock(t.mutex);
            auto& slot = t.byPath[key];
            if (!slot && dl != nullptr) {
                slot = std::make_unique<ModuleRecord>(ModuleRecord{dl, key, 0, 0, {}, false, {}});
                dl = nullptr;
            }
            if (slot) {
                ++slot->references;
                ++slot->holds;
                if (slot->orphaned) ++t.orphanHolds;
                if (othersGone) slot->othersGone.push_back(othersGone);
                if (othersGone && idle)
                    slot->idleSignals.push_back({othersGone, std::move(idle), idleEndMs});
                hold.module = slot.get();
                hold.othersGone = std::move(othersGone);
            } else {
                t.byPath.erase(key);
            }
        }
        if (dl != nullptr) dlclose(dl);  // another thread made the record meanwhile
        if (hold.module != nullptr) return true;
        dl = dlopen(key.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (dl == nullptr) break;
    }
    setLastError(ERROR_MOD_NOT_FOUND);
    return false;
}

void enterLibraryHold(const LibraryHold& hold) {
    ownHold = hold.module;
}

void dropLibraryHold(LibraryHold& hold) {
    ModuleHandle module = std::exchange(hold.module, nullptr);
    const std::shared_ptr<Event> event = std::move(hold.othersGone);
    if (module == nullptr) return;
    if (ownHold == module) ownHold = nullptr;
    void* dl = nullptr;
    bool orphan = false;
    std::vector<std::shared_ptr<Event>> tell;
    ModuleTable& t = moduleTable();
    {
        std::lock_guard lock(t.mutex);
        if (t.findLocked(module) == nullptr) return;
        --module->holds;
        orphan = module->orphaned;
        if (event) {
            auto& events = module->othersGone;
            if (auto it = std::find(events.begin(), events.end(), event); it != events.end())
                events.erase(it);
            std::erase_if(module->idleSignals,
                          [&](const ModuleRecord::IdleSignal& s) { return s.othersGone == event; });
        }
        t.holdDropped.notify_all();
        if (--module->references > 0) {
            tell = othersGoneLocked(t, *module);
        } else {
            // Once the exit has begun it unloads nothing: it runs the destructors itself.
            if (!t.exiting) dl = module->dl;
            t.byPath.erase(module->path);
        }
    }
    tellHolders(tell);
    if (dl != nullptr) dlclose(dl);
    if (orphan) {
        // Counted down only now: the exit must not begin while the unload above runs.
        std::lock_guard lock(t.mutex);
        --t.orphanHolds;
        t.orphansDropped.notify_all();
    }
}

fs::path modulePath(ModuleHandle module) {
    if (module == nullptr) return programPath();
    ModuleTable& t = moduleTable();
    std::lock_guard lock(t.mutex);
    return t.findLocked(module) == nullptr ? fs::path() : module->path;
}

fs::path loadedModulePath(std::string_view name) {
    struct Lookup {
        std::vector<std::string> names;
        fs::path found;
    } lookup{nativeLibraryNames(name), {}};
    if (lookup.names.empty()) return {};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* l = static_cast<Lookup*>(data);
            if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
            fs::path file(info->dlpi_name);
            std::string fileName = file.filename().string();
            for (const std::string& candidate : l->names)
                if (base::ansiEqualNoCase(fileName, candidate)) {
                    l->found = std::move(file);
                    return 1;
                }
            return 0;
        },
        &lookup);
    return lookup.found;
}

fs::path moduleDirectoryOf(const void* addressInModule) {
    Dl_info info;
    link_map* lm = nullptr;
    if (addressInModule == nullptr ||
        dladdr1(addressInModule, &info, reinterpret_cast<void**>(&lm), RTLD_DL_LINKMAP) == 0 ||
        lm == nullptr)
        return {};
    fs::path file = (lm->l_name == nullptr || lm->l_name[0] == '\0') ? programPath()
                                                                      : fs::path(lm->l_name);
    if (file.empty()) return {};
    return absoluteClean(file).parent_path();
}

__attribute__((noinline)) fs::path ownModuleDirectory() {
    return moduleDirectoryOf(__builtin_return_address(0));
}

}  // namespace win
