// Dictionary keys come from callers and files as VARIANTs of any kind: their order is a strict
// weak order over every mix of kinds, or the map that holds the entries breaks; and a store
// fed such keys counts, finds and removes exactly one entry per key.
//
// Input: keys one after another, each a type byte and its value bytes (8 for numbers and
// dates, 16 for a DECIMAL, a length byte and UTF-16 text for a string).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "kernel/dictionary.h"
#include "kernel/dictionary_impl.h"

namespace {

constexpr VARTYPE kTypes[] = {VT_EMPTY, VT_NULL, VT_I1,   VT_UI1,  VT_I2,   VT_UI2,
                              VT_I4,    VT_UI4,  VT_I8,   VT_UI8,  VT_R4,   VT_R8,
                              VT_CY,    VT_DATE, VT_BOOL, VT_BSTR, VT_DECIMAL, VT_ERROR};

// The next key of the input, or false at its end.
bool nextKey(const uint8_t*& at, const uint8_t* end, com::Variant& key) {
    if (at == end) return false;
    const VARTYPE type = kTypes[*at++ % std::size(kTypes)];
    VARIANT v;
    VariantInit(&v);
    if (type == VT_BSTR) {
        if (at == end) return false;
        const size_t announced = *at++;
        const size_t units = std::min<size_t>(announced, size_t(end - at) / 2);
        std::u16string text(units, u'\0');
        std::memcpy(text.data(), at, units * 2);
        at += units * 2;
        key = com::Variant(std::u16string_view(text));
        return true;
    }
    if (type == VT_DECIMAL) {
        if (end - at < 16) return false;
        DECIMAL d;
        std::memcpy(&d.scale, at + 2, 1);
        std::memcpy(&d.sign, at + 3, 1);
        std::memcpy(&d.Hi32, at + 4, 4);
        std::memcpy(&d.Lo64, at + 8, 8);
        at += 16;
        key = com::Variant::decimal(d);
        return true;
    }
    if (end - at < 8) return false;
    std::memcpy(&v.llVal, at, 8);  // the union's bytes; each type reads its own width
    at += 8;
    v.vt = type;
    key = com::Variant(v);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<dictionary::DictKey> keys;
    std::vector<com::Variant> values;
    const uint8_t* at = data;
    com::Variant key;
    while (keys.size() < 12 && nextKey(at, data + size, key)) {
        keys.emplace_back(key.get());
        values.push_back(key);
    }

    // Strict weak order: irreflexive, asymmetric, transitive, and equivalence transitive.
    const size_t n = keys.size();
    auto same = [&](size_t a, size_t b) { return !(keys[a] < keys[b]) && !(keys[b] < keys[a]); };
    for (size_t a = 0; a < n; ++a) {
        if (keys[a] < keys[a]) std::abort();
        for (size_t b = 0; b < n; ++b) {
            if (keys[a] < keys[b] && keys[b] < keys[a]) std::abort();
            for (size_t c = 0; c < n; ++c) {
                if (keys[a] < keys[b] && keys[b] < keys[c] && !(keys[a] < keys[c])) std::abort();
                if (same(a, b) && same(b, c) && !same(a, c)) std::abort();
            }
        }
    }

    // One entry per distinct key.
    dictionary::DictionaryImpl store(iidOf<IQzDictionary>());
    size_t distinct = 0;
    for (size_t a = 0; a < n; ++a) {
        bool seen = false;
        for (size_t b = 0; b < a; ++b) seen = seen || same(a, b);
        distinct += seen ? 0 : 1;
        com::Variant item{int32_t(a)};
        try {
            store.putItem(values[a].ptr(), item.ptr());
        } catch (const com::ComError&) {
            std::abort();  // a key of any kind is a key
        }
    }
    int32_t count = 0;
    store.count(&count);
    if (size_t(count) != distinct) std::abort();
    for (size_t a = 0; a < n; ++a)
        if (!store.find(values[a].get())) std::abort();
    com::Variant listed;
    store.keys(listed.out());
    for (size_t a = 0; a < n; ++a) {
        try {
            store.remove(values[a].ptr());
        } catch (const com::ComError&) {
            // Removed already under an equal key.
        }
    }
    store.count(&count);
    if (count != 0) std::abort();
    return 0;
}
