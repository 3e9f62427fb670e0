// The shared string. A body is shared by copies; changing characters first detaches: assign
// takes a fresh body (the old characters are replaced anyway), toLower a copied one.
#include "commlib/tvl_string.h"

#include <cctype>
#include <cstring>
#include <new>

#include "commlib/ref_count.h"

namespace {

// A new body with one reference; the process cannot go on without one (every string has a
// body), as with any allocation that std::string would make.
tvlAllocRef* newBody(uint16_t size) {
    auto* body = new tvlAllocRef(size);
    body->addRef();
    return body;
}

}  // namespace

// An empty string still owns a body, so body_ is never null and the methods below use it without a
// test.
tvlString::tvlString() : body_(newBody(0)) {}

tvlString::tvlString(const tvlString& other) : body_(other.body_) {
    body_->addRef();
}

tvlString::~tvlString() {
    body_->release(0);
}

tvlString& tvlString::operator=(const tvlString& other) {
    // Comparing bodies rather than addresses covers self-assignment as well as two strings that
    // already share.
    if (other.body_ != body_) {
        other.body_->addRef();
        body_->release(0);
        body_ = other.body_;
    }
    return *this;
}

uint16_t tvlString::length() const {
    // trim and find call this while holding the same body's lock, so one thread must be able to
    // take that lock twice.
    tvlLock lock(*body_);
    if (body_->data() == nullptr) return 0;
    return uint16_t(::strnlen(reinterpret_cast<const char*>(body_->data()), body_->capacity()));
}

void tvlString::assign(const char* text, uint16_t length) {
    if (text == nullptr)
        length = 0;
    else if (length == npos)
        length = uint16_t(::strnlen(text, npos - 1));
    // The other holders keep the old body. If no fresh one can be had, the string silently keeps
    // its old characters.
    if (body_->count() > 1) {
        tvlAllocRef* fresh = new (std::nothrow) tvlAllocRef(0);
        if (fresh == nullptr) return;
        fresh->addRef();
        body_->release(0);
        body_ = fresh;
    }
    tvlLock lock(*body_);
    if (!body_->reserve(uint16_t(length + 1)) || body_->capacity() <= length) return;
    // The text may lie in this body: it then needs no growth, and memmove copes with overlap.
    const size_t present = text != nullptr ? ::strnlen(text, length) : 0;
    if (present > 0) std::memmove(body_->data(), text, present);
    // Clears from the end of the copied text through the terminator: assign("ab", 5) copies 2
    // bytes and zeroes the next 4.
    std::memset(body_->data() + present, 0, size_t(length + 1) - present);
}

tvlString tvlString::operator+(const char* text) const {
    const uint16_t own = length();
    const size_t more = text != nullptr ? ::strnlen(text, npos) : 0;
    // Clips the sum to npos - 1 characters so that the terminator still fits the 16-bit size: with
    // own at npos - 11, a text of 50 adds 10.
    const uint16_t add = own + more >= npos ? uint16_t(npos - 1 - own) : uint16_t(more);
    tvlString result;
    tvlLock lock(*result.body_);
    if (!result.body_->reserve(uint16_t(own + add + 1))) return result;
    // An empty string may have no data at all, so nothing is copied from it.
    if (own > 0) {
        tvlLock source(*body_);
        std::memcpy(result.body_->data(), body_->data(), own);
    }
    if (add > 0) std::memcpy(result.body_->data() + own, text, add);
    result.body_->data()[own + add] = '\0';
    return result;
}

tvlString tvlString::operator+(const tvlString& other) const {
    return *this + other.at(0);
}

tvlString tvlString::substr(uint16_t position, uint16_t length) const {
    tvlString result;
    tvlLock lock(*body_);
    if (position >= body_->capacity()) return result;
    const char* from = reinterpret_cast<const char*>(body_->data()) + position;
    // Characters left from position to the terminator, or to the end of the body: substr(3, 10) of
    // "hello" finds 2 and gives "lo".
    const auto present = uint16_t(::strnlen(from, body_->capacity() - position));
    result.assign(from, length == npos || length > present ? present : length);
    return result;
}

tvlString tvlString::trim(short leading, short trailing) const {
    tvlString result;
    tvlLock lock(*body_);
    if (body_->data() == nullptr) return result;
    const char* text = reinterpret_cast<const char*>(body_->data());
    // begin never passes end, so a text of blanks ends up empty. With both flags, "  ab " gives
    // begin 2 and end 4.
    uint16_t begin = 0, end = length();
    if (leading)
        while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    if (trailing)
        while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    result.assign(text + begin, uint16_t(end - begin));
    return result;
}

// n counts occurrences from 1: find('.', 2) in "a.b.c" gives 3.
uint16_t tvlString::find(char c, short n) const {
    if (n < 1) return npos;
    tvlLock lock(*body_);
    const uint16_t len = length();
    const char* text = reinterpret_cast<const char*>(body_->data());
    for (uint16_t i = 0; i < len; ++i)
        if (text[i] == c && --n == 0) return i;
    return npos;
}

void tvlString::toLower() {
    // On failure body_ is left as it was. Otherwise the result replaces it with no count changed
    // here, so unshare has to settle the references.
    tvlAllocRef* own = tvlAllocRef::unshare(body_);
    if (own == nullptr) return;
    body_ = own;
    tvlLock lock(*body_);
    for (uint16_t i = 0; i < body_->capacity(); ++i) {
        char& c = reinterpret_cast<char&>(body_->data()[i]);
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
}

const char* tvlString::at(uint16_t i) const {
    // The bound is the capacity, not the length. The pointer goes into the body itself, so a later
    // change of the string may leave it stale.
    if (i >= body_->capacity()) return "";
    return reinterpret_cast<const char*>(body_->data()) + i;
}
