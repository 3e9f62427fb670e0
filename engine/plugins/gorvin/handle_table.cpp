/*
 * Hands out 32-bit ids for object addresses and keeps the ordered lists that give those ids
 * meaning. ObjectList::add asks the table for the key's id and retains it once per list; remove
 * and clear release it. At a count of zero the id is dropped, unless a rebuild is running, when
 * forgetUnlisted does it later.
 */
#include "handle_table.h"

#include <algorithm>

namespace gorvin {

uint32_t HandleTable::idOf(const void* key) {
    auto found = ids_.find(key);
    if (found != ids_.end()) return found->second;
    const uint32_t id = nextId_++;
    ids_.emplace(key, id);
    // The count starts at 0, so an id asked for but not listed stays until it is listed and
    // released, or until an outermost rebuild scope ends.
    objects_.emplace(id, Entry{key, 0});
    return id;
}

void HandleTable::retain(uint32_t id) {
    auto found = objects_.find(id);
    if (found != objects_.end()) ++found->second.lists;
}

void HandleTable::release(uint32_t id) {
    auto found = objects_.find(id);
    if (found == objects_.end()) return;
    if (found->second.lists > 0) --found->second.lists;
    if (found->second.lists > 0 || rebuilds_ > 0) return;
    // Both maps must lose the pair together: a key left in ids_ would bring the old id back.
    ids_.erase(found->second.key);
    objects_.erase(found);
}

void HandleTable::forgetUnlisted() {
    for (auto at = objects_.begin(); at != objects_.end();) {
        if (at->second.lists == 0) {
            ids_.erase(at->second.key);
            at = objects_.erase(at);
        } else {
            ++at;
        }
    }
}

uint32_t ObjectList::add(const void* key, void* object) {
    const uint32_t id = table_.idOf(key);
    auto listed = std::find_if(entries_.begin(), entries_.end(),
                               [id](const Entry& e) { return e.id == id; });
    if (listed != entries_.end()) return id;
    entries_.push_back({id, object});
    // Reached only for a new entry, so a repeated add does not count this list twice.
    table_.retain(id);
    return id;
}

void* ObjectList::find(uint32_t id) const {
    if (id == 0) return nullptr;
    for (const Entry& e : entries_)
        if (e.id == id) return e.object;
    return nullptr;
}

void* ObjectList::remove(uint32_t id) {
    auto listed = std::find_if(entries_.begin(), entries_.end(),
                               [id](const Entry& e) { return e.id == id; });
    if (id == 0 || listed == entries_.end()) return nullptr;
    void* object = listed->object;
    entries_.erase(listed);
    table_.release(id);
    return object;
}

void ObjectList::clear() {
    std::vector<Entry> dropped;
    dropped.swap(entries_);
    for (const Entry& e : dropped) table_.release(e.id);
}

std::vector<void*> ObjectList::objects() const {
    std::vector<void*> out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_) out.push_back(e.object);
    return out;
}

}  // namespace gorvin
