// RecordText and TextStore; see record_storage.h.
#include "record_storage.h"

#include <cstring>

#include "base/text.h"

namespace config {

std::u16string RecordText::wide() const {
    return base::utf8ToUtf16(utf8_);
}

RecordText TextStore::keep(std::string_view text) {
    if (text.empty()) return RecordText();
    while (current_ < chunks_.size() &&
           chunks_[current_].size - chunks_[current_].used < text.size())
        ++current_;
    if (current_ == chunks_.size()) {
        // A text larger than a chunk gets a chunk of its own size.
        const std::size_t size = std::max(kChunk, text.size());
        chunks_.push_back(Chunk{std::make_unique<char[]>(size), size, 0});
    }
    Chunk& chunk = chunks_[current_];
    char* at = chunk.bytes.get() + chunk.used;
    std::memcpy(at, text.data(), text.size());
    chunk.used += text.size();
    return RecordText(std::string_view(at, text.size()));
}

RecordText TextStore::join(RecordText first, std::string_view more) {
    if (first.empty()) return keep(more);
    if (more.empty()) return first;
    std::string whole;
    whole.reserve(first.utf8().size() + more.size());
    whole.append(first.utf8()).append(more);
    return keep(whole);
}

void TextStore::reset() {
    // The chunks serve the next read, which is mostly of the same file.
    for (Chunk& chunk : chunks_) chunk.used = 0;
    current_ = 0;
}

}  // namespace config
