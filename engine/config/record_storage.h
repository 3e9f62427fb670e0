// Storage of the records of one format 4.5 read: texts, records and tables that a large file
// fills with few allocations and that the next read empties without freeing record by record.
//
// RecordText is a UTF-8 text as the file has it. It is not a string_view on purpose: the
// component's narrow texts are Windows-1252, and a record text must never pass for one.
// TextStore keeps the texts of one read in chunks; RecordPool keeps records at fixed places
// (pointers to them stay valid until reset); RecordTable indexes records by identifier.
// None of them is safe for use from several threads at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace config {

class RecordText {
  public:
    constexpr RecordText() = default;
    constexpr explicit RecordText(std::string_view utf8) : utf8_(utf8) {}

    constexpr std::string_view utf8() const { return utf8_; }
    constexpr bool empty() const { return utf8_.empty(); }
    // The text as UTF-16, for the items and messages that take it so.
    std::u16string wide() const;

    friend constexpr bool operator==(RecordText a, RecordText b) { return a.utf8_ == b.utf8_; }

  private:
    std::string_view utf8_;
};

// The texts of one read. A kept text stays where it is until reset.
class TextStore {
  public:
    RecordText keep(std::string_view text);
    // `first` followed by `more`, kept as one text.
    RecordText join(RecordText first, std::string_view more);
    // Forgets every text; the memory is kept for the next read.
    void reset();

  private:
    static constexpr std::size_t kChunk = 32 * 1024;
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0, used = 0;
    };
    std::vector<Chunk> chunks_;
    std::size_t current_ = 0;  // the chunk being filled
};

// Records of one kind, made in place in chunks. reset destroys them and keeps the memory.
template <class Record>
class RecordPool {
  public:
    RecordPool() = default;
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;
    ~RecordPool() { reset(); }

    Record* make() {
        const std::size_t chunk = count_ / kPerChunk, slot = count_ % kPerChunk;
        // The slots are left uninitialised: a record is made in its slot when it is needed.
        if (chunk == chunks_.size())
            chunks_.push_back(std::unique_ptr<Slot[]>(new Slot[kPerChunk]));
        Record* record = new (chunks_[chunk][slot].bytes) Record;
        ++count_;
        return record;
    }
    void reset() {
        for (std::size_t i = 0; i < count_; ++i)
            std::launder(reinterpret_cast<Record*>(chunks_[i / kPerChunk][i % kPerChunk].bytes))
                ->~Record();
        count_ = 0;
    }

  private:
    // Chunks of about 32 KB stay below the size the allocator maps from the system, so the
    // memory of a dropped read serves the next one without new pages.
    static constexpr std::size_t kPerChunk = std::max<std::size_t>(1, 32 * 1024 / sizeof(Record));
    struct Slot {
        alignas(Record) unsigned char bytes[sizeof(Record)];
    };
    std::vector<std::unique_ptr<Slot[]>> chunks_;
    std::size_t count_ = 0;
};

// Records by identifier, in ascending order. Files list their records by rising identifier,
// so adding is mostly appending; a record out of order is inserted at its place.
template <class Record>
class RecordTable {
  public:
    using Entry = std::pair<int32_t, Record*>;

    // False when the identifier is in the table already.
    bool add(int32_t id, Record* record) {
        if (entries_.empty() || entries_.back().first < id) {
            entries_.emplace_back(id, record);
            return true;
        }
        const auto place = lowerBound(id);
        if (place != entries_.end() && place->first == id) return false;
        entries_.emplace(place, id, record);
        return true;
    }
    // Null when no record has the identifier.
    const Record* find(int32_t id) const {
        const auto place = lowerBound(id);
        return place != entries_.end() && place->first == id ? place->second : nullptr;
    }
    const Record& at(int32_t id) const {
        const Record* record = find(id);
        if (!record) throw std::out_of_range("no record with this identifier");
        return *record;
    }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.cbegin(); }
    auto end() const { return entries_.cend(); }
    void clear() { entries_.clear(); }

  private:
    auto lowerBound(int32_t id) const {
        return std::lower_bound(entries_.begin(), entries_.end(), id,
                                [](const Entry& e, int32_t key) { return e.first < key; });
    }
    std::vector<Entry> entries_;
};

}  // namespace config
