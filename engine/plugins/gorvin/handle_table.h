// The handles the host holds for library objects. The library's objects are 64-bit pointers;
// the host's value is 32 bits, so each interface object keeps one table that gives every
// listed object an id: the same id in every list that holds it (a module is listed as a
// module and as a group under one id), counting up from 1 and never handed out twice. An id
// is forgotten once no list holds its object any more, so a handle of a deleted object stays
// invalid even when the library makes a new object at the same address. 0 names no object.
//
// A rebuild empties lists and fills them again from the library: while a RebuildScope lives,
// ids that leave every list are kept, so the objects that are listed again keep their
// handles; those still unlisted when the outermost scope ends are forgotten.
//
// An ObjectList is one controller's ordered list; it keeps the table's count of the lists
// that hold each id. Not locked: the host calls the plug-in on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace gorvin {

class HandleTable {
  public:
    // The object's id; a new one for an object no list holds.
    uint32_t idOf(const void* key);
    // The id is in one more list / one list less (forgotten at none).
    void retain(uint32_t id);
    void release(uint32_t id);
    bool known(uint32_t id) const { return objects_.count(id) != 0; }

    class RebuildScope {
      public:
        explicit RebuildScope(HandleTable& table) : table_(table) { ++table_.rebuilds_; }
        ~RebuildScope() {
            if (--table_.rebuilds_ == 0) table_.forgetUnlisted();
        }
        RebuildScope(const RebuildScope&) = delete;
        RebuildScope& operator=(const RebuildScope&) = delete;

      private:
        HandleTable& table_;
    };

  private:
    void forgetUnlisted();

    struct Entry {
        const void* key = nullptr;
        uint32_t lists = 0;
    };
    std::unordered_map<const void*, uint32_t> ids_;
    std::unordered_map<uint32_t, Entry> objects_;
    uint32_t nextId_ = 1;
    uint32_t rebuilds_ = 0;
};

class ObjectList {
  public:
    explicit ObjectList(HandleTable& table) : table_(table) {}
    ~ObjectList() { clear(); }
    ObjectList(const ObjectList&) = delete;
    ObjectList& operator=(const ObjectList&) = delete;

    // Appends the object unless it is listed; its id. `key` is the address the table knows
    // the object by (a module's and an array's group view), `object` what the list hands out.
    uint32_t add(const void* key, void* object);
    // The object of the id, or nullptr when this list does not hold it.
    void* find(uint32_t id) const;
    // Takes the id out of this list; its object, or nullptr when the list did not hold it.
    void* remove(uint32_t id);
    void clear();
    std::size_t size() const { return entries_.size(); }
    // The objects in list order.
    std::vector<void*> objects() const;

  private:
    struct Entry {
        uint32_t id;
        void* object;
    };
    HandleTable& table_;
    std::vector<Entry> entries_;
};

}  // namespace gorvin
