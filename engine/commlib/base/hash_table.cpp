// The chained hash table and its iterator.
#include "commlib/hash_table.h"

#include <new>

tvlHashTableBase::tvlHashTableBase(uint32_t buckets, short ownsEntries)
    : ownsEntries_(ownsEntries) {
    // If this allocation fails the table stands with no buckets, and insert tries again to get
    // some.
    resize(buckets >= kMaxBuckets ? kMaxBuckets : buckets);
}

tvlHashTableBase::~tvlHashTableBase() {
    clear();
    delete[] buckets_;
}

void tvlHashTableBase::dispose(tvlHashable* entry) const {
    if (ownsEntries_) delete entry;
}

// Does not look for a duplicate key and needs at least one bucket; insert sees to both first.
TVLStatus tvlHashTableBase::link(tvlHashable* entry) {
    const TVLStatus status = bucketOf(entry->key()).insertAfter(entry, nullptr);
    if (status == TVL_NO_ERROR) ++count_;
    return status;
}

TVLStatus tvlHashTableBase::insert(tvlHashable* entry) {
    if (entry == nullptr || find(entry->key()) != nullptr) return TVL_INV_CTX;
    // Growth stops at the largest table; from there buckets grow longer instead.
    while (bucketCount_ == 0 || (count_ >= 4u * bucketCount_ && bucketCount_ < kMaxBuckets)) {
        // With 2 buckets the ninth entry triggers this: 8 >= 4 * 2, so the table goes to 4. If
        // growth fails, the new entry is not linked.
        const TVLStatus status = resize(bucketCount_ == 0 ? 2u : 2u * bucketCount_);
        if (status != TVL_NO_ERROR) return status;
    }
    return link(entry);
}

tvlHashable* tvlHashTableBase::find(const tvlHashKey& key) const {
    // Also keeps bucketOf from indexing a null array while the table has no buckets.
    if (count_ == 0) return nullptr;
    const tvlList& bucket = bucketOf(key);
    // The chain is circular, so the walk must stop at the tail; following its next would lead back
    // to the head.
    for (const tvlList::Node* n = bucket.head(); n != nullptr;
         n = n == bucket.tail() ? nullptr : n->next) {
        auto* entry = static_cast<tvlHashable*>(n->element);
        if (entry->key().equals(key)) return entry;
    }
    return nullptr;
}

TVLStatus tvlHashTableBase::remove(const tvlHashKey& key) {
    tvlHashable* entry = find(key);
    if (entry == nullptr) return TVL_NO_VAL;
    const TVLStatus status = bucketOf(key).remove(entry);
    if (status == TVL_NO_ERROR) {
        // The key passed in may be the entry's own, so it must not be read after this call.
        dispose(entry);
        --count_;
    }
    return status;
}

void tvlHashTableBase::clear() {
    for (uint32_t b = 0; b < bucketCount_; ++b) {
        tvlList& bucket = buckets_[b];
        while (bucket.count() > 0) {
            // The element is fetched before removeAt, which unlinks the node that holds it.
            auto* entry = static_cast<tvlHashable*>(bucket.head()->element);
            bucket.removeAt(0);
            dispose(entry);
        }
    }
    count_ = 0;
}

TVLStatus tvlHashTableBase::resize(uint32_t buckets) {
    if (buckets == 0) buckets = bucketCount_;
    if (buckets > kMaxBuckets) buckets = kMaxBuckets;
    // Starting from the current count rules out shrinking and keeps a power of two: from 2, a
    // request for 5 gives 4, then 8.
    uint32_t grown = bucketCount_ == 0 ? 2 : bucketCount_;
    while (grown < buckets) grown *= 2;
    if (grown == bucketCount_) return TVL_NO_ERROR;

    // Allocated before any member changes, so a failure here leaves the table as it was.
    tvlList* fresh = new (std::nothrow) tvlList[grown];
    if (fresh == nullptr) return TVL_MEM_ERR;
    tvlList* old = buckets_;
    const uint32_t oldCount = bucketCount_;
    buckets_ = fresh;
    bucketCount_ = uint16_t(grown);
    // A power of two less one has all its low bits set, so the mask reaches every bucket: with 8
    // buckets, hash 13 & 7 is bucket 5.
    mask_ = uint16_t(grown - 1);
    // link counts each entry again as it moves.
    count_ = 0;

    // Every entry moves to its bucket in the new array; after a failed move the rest are
    // only unlinked (and deleted when the table owns them).
    TVLStatus result = TVL_NO_ERROR;
    for (uint32_t b = 0; b < oldCount; ++b) {
        tvlList& bucket = old[b];
        while (bucket.count() > 0) {
            auto* entry = static_cast<tvlHashable*>(bucket.head()->element);
            // Taking from the front and linking at the front reverses the order of entries that
            // move together into one bucket.
            bucket.removeAt(0);
            if (result == TVL_NO_ERROR) result = link(entry);
            if (result != TVL_NO_ERROR) dispose(entry);
        }
    }
    delete[] old;
    return result;
}

tvlHashable* tvlTableIteratorBase::end() {
    // Above any possible bucket count, so next keeps returning null until first or seek places the
    // iterator again.
    bucket_ = 0xFFFF;
    node_ = nullptr;
    ordinal_ = -1;
    return nullptr;
}

tvlHashable* tvlTableIteratorBase::enterBucketFrom(uint32_t bucket) {
    for (; bucket < table_->bucketCount_; ++bucket) {
        const tvlList& list = table_->buckets_[bucket];
        if (list.count() > 0) {
            bucket_ = uint16_t(bucket);
            node_ = list.head();
            return static_cast<tvlHashable*>(node_->element);
        }
    }
    return end();
}

tvlHashable* tvlTableIteratorBase::first() {
    if (table_->count_ == 0) return end();
    ordinal_ = 0;
    return enterBucketFrom(0);
}

// Relies on a node pointer kept between calls, so the table must not grow or drop the current
// entry during a walk.
tvlHashable* tvlTableIteratorBase::next() {
    if (node_ == nullptr || bucket_ >= table_->bucketCount_) return end();
    // Ends the walk by number, without scanning the empty buckets behind the last entry.
    if (uint32_t(ordinal_) + 1 >= table_->count_) return end();
    ++ordinal_;
    const tvlList& list = table_->buckets_[bucket_];
    if (node_ != list.tail()) {
        node_ = node_->next;
        return static_cast<tvlHashable*>(node_->element);
    }
    return enterBucketFrom(uint32_t(bucket_) + 1);
}

TVLStatus tvlTableIteratorBase::seek(const tvlHashKey& key) {
    if (table_->bucketCount_ == 0) return TVL_NO_VAL;
    const uint32_t bucket = key.hash() & table_->mask_;
    const tvlList& list = table_->buckets_[bucket];
    int32_t position = 0;
    for (const tvlList::Node* n = list.head(); n != nullptr;
         n = n == list.tail() ? nullptr : n->next, ++position) {
        if (static_cast<tvlHashable*>(n->element)->key().equals(key)) {
            int32_t before = 0;
            // Entries in earlier buckets come first in the walk: with bucket sizes 2, 0, 3, the
            // second entry of bucket 2 has ordinal 2 + 0 + 1 = 3.
            for (uint32_t b = 0; b < bucket; ++b) before += table_->buckets_[b].count();
            bucket_ = uint16_t(bucket);
            node_ = n;
            ordinal_ = before + position;
            return TVL_NO_ERROR;
        }
    }
    // A key not found leaves the iterator where it stood.
    return TVL_NO_VAL;
}
