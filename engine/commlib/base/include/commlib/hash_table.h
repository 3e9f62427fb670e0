// The chained hash table behind three lookups of the library: a group's items, a module's
// item value cache and the token engine's element store. Entries supply their key and keys
// their hash and equality, so the table knows neither.
//
// Buckets are pointer lists; a key's bucket is its 32-bit hash AND the mask (bucket count
// - 1). The bucket count is a power of two from 2 to 32768. Before each insertion the table
// doubles while it holds four or more entries per bucket, until it has 32768 buckets; from
// there on it keeps inserting without growing. A new entry goes to the front of its bucket.
// A table that owns its entries deletes those it removes or clears.
//
// An iterator walks the buckets in ascending order and each bucket from the front (newest
// first), numbering the entries 0, 1, 2 ...; seek stands it at a key so that next continues
// after that entry.
#pragma once

#include <cstdint>

#include "commlib/list.h"
#include "commlib/status.h"

class tvlHashKey {
  public:
    virtual ~tvlHashKey() = default;
    virtual uint32_t hash() const = 0;
    virtual short equals(const tvlHashKey& other) const = 0;
};

class tvlHashable {
  public:
    virtual ~tvlHashable() = default;
    virtual const tvlHashKey& key() const = 0;
};

class tvlHashTableBase {
  public:
    static constexpr uint32_t kMaxBuckets = 32768;

    // `buckets` is rounded up to a power of two from 2 to 32768.
    tvlHashTableBase(uint32_t buckets, short ownsEntries);
    virtual ~tvlHashTableBase();
    tvlHashTableBase(const tvlHashTableBase&) = delete;
    tvlHashTableBase& operator=(const tvlHashTableBase&) = delete;

    // TVL_INV_CTX for a null entry or a key already present (the first entry stays).
    TVLStatus insert(tvlHashable* entry);
    tvlHashable* find(const tvlHashKey& key) const;
    // TVL_NO_VAL when no entry has the key.
    TVLStatus remove(const tvlHashKey& key);
    void clear();
    // Grows to the least power of two not below `buckets` (0: the current count; at most
    // 32768); never shrinks. TVL_MEM_ERR, and the table as it was, when out of memory.
    TVLStatus resize(uint32_t buckets);

    uint32_t count() const { return count_; }
    uint16_t bucketCount() const { return bucketCount_; }
    short ownsEntries() const { return ownsEntries_; }

  private:
    friend class tvlTableIteratorBase;

    const tvlList& bucketOf(const tvlHashKey& key) const { return buckets_[key.hash() & mask_]; }
    tvlList& bucketOf(const tvlHashKey& key) { return buckets_[key.hash() & mask_]; }
    // Puts the entry at the front of its bucket.
    TVLStatus link(tvlHashable* entry);
    void dispose(tvlHashable* entry) const;

    tvlList* buckets_ = nullptr;
    uint32_t count_ = 0;
    uint16_t mask_ = 0;
    short ownsEntries_;
    uint16_t bucketCount_ = 0;
};

template <class Entry>
class tvlHashTable : public tvlHashTableBase {
  public:
    tvlHashTable(uint32_t buckets, short ownsEntries) : tvlHashTableBase(buckets, ownsEntries) {}

    TVLStatus insert(Entry* entry) { return tvlHashTableBase::insert(entry); }
    Entry* find(const tvlHashKey& key) const {
        return static_cast<Entry*>(tvlHashTableBase::find(key));
    }
};

class tvlTableIteratorBase {
  public:
    explicit tvlTableIteratorBase(const tvlHashTableBase& table) : table_(&table) {}
    virtual ~tvlTableIteratorBase() = default;

    // The first entry (ordinal 0), or null for an empty table.
    tvlHashable* first();
    // The following entry; null (and ordinal -1) after the last or when standing nowhere.
    tvlHashable* next();
    // Stands at the entry with the key; TVL_NO_VAL when there is none.
    TVLStatus seek(const tvlHashKey& key);
    // Position of the current entry in the walk; -1 when standing nowhere.
    int32_t ordinal() const { return ordinal_; }

  private:
    tvlHashable* end();
    // The first entry of the first non-empty bucket from `bucket` on.
    tvlHashable* enterBucketFrom(uint32_t bucket);

    const tvlHashTableBase* table_;
    uint16_t bucket_ = 0xFFFF;
    const tvlList::Node* node_ = nullptr;
    int32_t ordinal_ = -1;
};

template <class Entry>
class tvlTableIterator : public tvlTableIteratorBase {
  public:
    explicit tvlTableIterator(const tvlHashTable<Entry>& table) : tvlTableIteratorBase(table) {}
    Entry* first() { return static_cast<Entry*>(tvlTableIteratorBase::first()); }
    Entry* next() { return static_cast<Entry*>(tvlTableIteratorBase::next()); }
};
