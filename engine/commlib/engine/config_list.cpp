// The process-wide configuration list.
#include "commlib/config_list.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Records the configurations of the process with the process and thread they belong to, and finds
// the current one for such a pair. New entries go to the front and moveToFront() promotes existing
// ones, so the front-most match wins. The last successful look-up is cached; every change to the
// list clears that cache under the same lock, so it cannot return a removed configuration.
struct Entry {
    tvlConfig* config;
    uint32_t processId;
    uint32_t threadId;
};

// The library's one process-wide state: every configuration of the process, front first,
// and the last look-up.
struct ConfigList {
    tvlSynchronous lock;
    std::vector<Entry> entries;
    uint32_t cachedProcess = 0;
    uint32_t cachedThread = 0;
    // Null marks the cache as empty, whatever the two ids hold.
    tvlConfig* cached = nullptr;

    void clearCache() {
        cachedProcess = 0;
        cachedThread = 0;
        cached = nullptr;
    }
};

// Created on first use, so a configuration constructed during static initialisation already finds
// it.
ConfigList& list() {
    static ConfigList* instance = new ConfigList;  // outlives every static destructor
    return *instance;
}

}  // namespace

const tvlSynchronous& tvlConfigList::lock() {
    return list().lock;
}

TVLStatus tvlConfigList::insertFront(tvlConfig* config, uint32_t processId, uint32_t threadId) {
    ConfigList& l = list();
    tvlLock guard(l.lock);
    // A new front entry may become the answer for the cached pair, so the old answer must go.
    l.clearCache();
    if (l.entries.size() >= 0xFFFF) return TVL_MEM_ERR;
    try {
        l.entries.insert(l.entries.begin(), Entry{config, processId, threadId});
    } catch (const std::bad_alloc&) {
        return TVL_MEM_ERR;
    }
    return TVL_NO_ERROR;
}

void tvlConfigList::remove(tvlConfig* config) {
    ConfigList& l = list();
    tvlLock guard(l.lock);
    l.clearCache();
    std::erase_if(l.entries, [config](const Entry& e) { return e.config == config; });
}

TVLStatus tvlConfigList::moveToFront(tvlConfig* config) {
    ConfigList& l = list();
    tvlLock guard(l.lock);
    l.clearCache();
    auto it = std::find_if(l.entries.begin(), l.entries.end(),
                           [config](const Entry& e) { return e.config == config; });
    if (it == l.entries.end()) return TVL_NO_VAL;
    // Only the found entry changes its relative place: moving C in A, B, C gives C, A, B.
    std::rotate(l.entries.begin(), it, it + 1);
    return TVL_NO_ERROR;
}

tvlConfig* tvlConfigList::current(uint32_t processId, uint32_t threadId) {
    ConfigList& l = list();
    tvlLock guard(l.lock);
    if (l.cached != nullptr && l.cachedProcess == processId && l.cachedThread == threadId)
        return l.cached;
    tvlConfig* answer = nullptr;
    for (const Entry& e : l.entries) {
        if (e.processId == processId && e.threadId == threadId) {
            answer = e.config;
            break;
        }
    }
    // Without an entry for this thread, the front-most configuration of any thread in the same
    // process serves.
    if (answer == nullptr) {
        for (const Entry& e : l.entries) {
            if (e.processId == processId) {
                answer = e.config;
                break;
            }
        }
    }
    if (answer != nullptr) {
        // A fallback answer is cached under the asking thread's id too, and stays until the list
        // changes. A look-up that finds nothing is not cached and searches again next time.
        l.cached = answer;
        l.cachedProcess = processId;
        l.cachedThread = threadId;
    }
    return answer;
}
