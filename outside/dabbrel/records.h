// Helpers for Dabbrel's records: allocation on the C heap shared with the callers, owned
// texts, and the chain operations every list of the configuration shares (unlink, length,
// free, deep copy, compare). Each record type provides its own freeOne/copyOne/equalOne.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace dabbrel {

// A zeroed record of the C heap; nullptr when out of memory.
template <class T>
T* newRecord() {
    return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// A C-heap copy of text; nullptr when out of memory.
inline char* ownText(std::string_view text) {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// *field = a copy of text (null stays null), the old text freed. False when out of memory.
inline bool setText(char** field, const char* text) {
    char* copy = text ? ownText(text) : nullptr;
    if (text && copy == nullptr) return false;
    std::free(*field);
    *field = copy;
    return true;
}

inline std::string_view textOf(const char* text) {
    return text ? std::string_view(text) : std::string_view();
}

inline bool isEmpty(const char* text) {
    return text == nullptr || *text == '\0';
}

// With case; a null text equals an empty one.
inline bool textEqual(const char* a, const char* b) {
    return textOf(a) == textOf(b);
}

// Records of a pair: both null, or both present and equal.
template <class T, class Equal>
bool bothEqual(const T* a, const T* b, Equal equal) {
    if (a == nullptr || b == nullptr) return a == b;
    return equal(a, b);
}

template <class T>
int32_t chainLength(const T* first) {
    int32_t n = 0;
    for (; first; first = first->next) ++n;
    return n;
}

// Unlinks item from the chain at *head; false when it is not in the chain.
template <class T>
bool unlink(T** head, T* item) {
    if (head == nullptr || item == nullptr) return false;
    for (T** link = head; *link; link = &(*link)->next) {
        if (*link == item) {
            *link = item->next;
            item->next = nullptr;
            return true;
        }
    }
    return false;
}

template <class T>
void append(T** head, T* item) {
    T** link = head;
    while (*link) link = &(*link)->next;
    *link = item;
}

template <class T, class FreeOne>
void freeChain(T* first, FreeOne freeOne) {
    while (first) {
        T* next = first->next;
        freeOne(first);
        first = next;
    }
}

// *out = a deep copy of the chain (copyOne makes one unlinked copy, nullptr on failure).
// On failure nothing is left allocated and *out is null.
template <class T, class CopyOne, class FreeOne>
bool copyChain(const T* first, T** out, CopyOne copyOne, FreeOne freeOne) {
    *out = nullptr;
    T** tail = out;
    for (; first; first = first->next) {
        T* copy = copyOne(first);
        if (copy == nullptr) {
            freeChain(*out, freeOne);
            *out = nullptr;
            return false;
        }
        *tail = copy;
        tail = &copy->next;
    }
    return true;
}

template <class T, class Equal>
bool chainEqual(const T* a, const T* b, Equal equal) {
    for (; a && b; a = a->next, b = b->next)
        if (!equal(a, b)) return false;
    return a == nullptr && b == nullptr;
}

// ---- Containers: a record that holds a chain (and, for the top-level lists, its count) ----

// *copy = an unlinked copy of one item made by copyOne; false for a null item.
template <class T, class CopyOne>
int32_t copyOut(const T* item, T** copy, CopyOne copyOne) {
    if (copy == nullptr) return 0;
    *copy = item ? copyOne(item) : nullptr;
    return *copy != nullptr;
}

// Frees the owner's whole chain (RemoveAll...).
template <class O, class T, class FreeOne>
int32_t clearChain(O* owner, T* O::*chain, FreeOne freeOne) {
    if (owner == nullptr) return 0;
    freeChain(owner->*chain, freeOne);
    owner->*chain = nullptr;
    return 1;
}

// The counted lists (TKavoMapIni, TKavoDevIni, TKavoFwTemplates) keep `count` in step.
template <class C, class T>
int32_t removeCounted(C* container, T* C::*chain, T* item) {
    if (container == nullptr || !unlink(&(container->*chain), item)) return 0;
    --container->count;
    return 1;
}

template <class C, class T, class FreeOne>
int32_t clearCounted(C* container, T* C::*chain, FreeOne freeOne) {
    if (!clearChain(container, chain, freeOne)) return 0;
    container->count = 0;
    return 1;
}

template <class C, class T, class CopyOne, class FreeOne>
int32_t copyCounted(const C* container, C** copy, T* C::*chain, CopyOne copyOne, FreeOne freeOne) {
    if (copy == nullptr) return 0;
    *copy = nullptr;
    if (container == nullptr) return 0;
    C* c = newRecord<C>();
    if (c == nullptr) return 0;
    if (!copyChain(container->*chain, &(c->*chain), copyOne, freeOne)) {
        std::free(c);
        return 0;
    }
    c->count = container->count;
    *copy = c;
    return 1;
}

template <class C, class T, class Equal>
int32_t equalCounted(const C* a, const C* b, T* C::*chain, Equal equal) {
    return bothEqual(a, b, [&](const C* x, const C* y) {
        return x->count == y->count && chainEqual(x->*chain, y->*chain, equal);
    });
}

}  // namespace dabbrel
