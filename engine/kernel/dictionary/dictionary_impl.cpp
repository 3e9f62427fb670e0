// The dictionary's entries and rules.
#include "kernel/dictionary_impl.h"

#include <utility>

#include "com/safearray.h"
#include "kernel/error_report.h"

namespace dictionary {
namespace {

// Keeps the entries in a map ordered by DictKey and applies the rules for adding, replacing,
// renaming and listing them. Methods taking caller pointers check them and raise on null before
// the entries change. Keys and items are stored as copies, so the caller's VARIANTs can go away
// afterwards.
constexpr char kKeyPresent[] =
    "Failure adding the key. The key was already present in the dictionary.";

}  // namespace

// Relies on raiseError throwing; the dereference below must not be reached with null.
const VARIANT& DictionaryImpl::checkedKey(const VARIANT* key) const {
    if (!key) kernel::raiseError(E_INVALIDARG, owner_, "The key was null.");
    return *key;
}
const VARIANT& DictionaryImpl::checkedItem(const VARIANT* item) const {
    if (!item) kernel::raiseError(E_INVALIDARG, owner_, "The item was null.");
    return *item;
}

void DictionaryImpl::putRefItem(const VARIANT* key, const VARIANT* item) {
    DictKey k(checkedKey(key));
    // For a key already present only the item changes. If the entry was made with VT_I4 1 and is
    // now set with VT_R8 1.0, keys still returns the VT_I4.
    entries_.insert_or_assign(std::move(k), copyItem(checkedItem(item)));
}

void DictionaryImpl::putItem(const VARIANT* key, const VARIANT* item) {
    DictKey k(checkedKey(key));
    const VARIANT& value = checkedItem(item);
    // Looked up first, so the item is copied only when it will be stored.
    if (entries_.find(k) == entries_.end()) entries_.emplace(std::move(k), copyItem(value));
}

HRESULT DictionaryImpl::getItem(const VARIANT* key, VARIANT* item) {
    DictKey k(checkedKey(key));
    if (!item) kernel::raiseError(E_POINTER, owner_, "The return item pointer was NULL.");
    auto found = entries_.find(k);
    if (found == entries_.end()) {
        // The missing key gets an empty item, which is why this method is not const. `item` is not
        // written on this path.
        entries_.emplace(std::move(k), com::Variant());
        return S_OK;
    }
    return found->second.copyTo(item);
}

void DictionaryImpl::add(const VARIANT* key, const VARIANT* item) {
    DictKey k(checkedKey(key));
    const VARIANT& value = checkedItem(item);
    // Equality is DictKey's, so adding 1.0 after 1 is refused as a duplicate.
    if (entries_.find(k) != entries_.end()) kernel::raiseError(E_FAIL, owner_, kKeyPresent);
    entries_.emplace(std::move(k), copyItem(value));
}

int32_t DictionaryImpl::count(int32_t* out) const {
    if (!out) kernel::raiseError(E_POINTER, owner_, "The return count pointer was NULL.");
    return *out = int32_t(entries_.size());
}

VARIANT_BOOL DictionaryImpl::exists(const VARIANT* key, VARIANT_BOOL* out) const {
    DictKey k(checkedKey(key));
    if (!out) kernel::raiseError(E_POINTER, owner_, "The return exist pointer was NULL.");
    return *out = entries_.count(k) ? VARIANT_TRUE : VARIANT_FALSE;
}

void DictionaryImpl::renameKey(const VARIANT* key, const VARIANT* newKey) {
    DictKey oldKey(checkedKey(key));
    DictKey k(checkedKey(newKey));
    auto found = entries_.find(oldKey);
    // A missing old key is added with an empty item, as in getItem, and newKey goes unused.
    if (found == entries_.end()) {
        entries_.emplace(std::move(oldKey), com::Variant());
        return;
    }
    if (!(oldKey < k) && !(k < oldKey)) return;  // the same key: the entry stays as it is
    // Refused before anything changes: the entry under the old key is not lost.
    if (entries_.find(k) != entries_.end()) kernel::raiseError(E_FAIL, owner_, kKeyPresent);
    // Taken out before the erase, which destroys the entry `found` points to.
    com::Variant item = std::move(found->second);
    entries_.erase(found);
    entries_.emplace(std::move(k), std::move(item));
}

void DictionaryImpl::keys(VARIANT* out) const {
    if (!out) kernel::raiseError(E_INVALIDARG, owner_, "A null pointer was passed to Keys method.");
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, uint32_t(entries_.size()));
    if (!array) kernel::raiseError(E_OUTOFMEMORY, owner_, "The array of keys could not be made.");
    com::Variant result = com::Variant::fromArray(array);  // owns it from here
    int32_t index = 0;
    // Keys come out in sort order, not in the order they were added: numbers before strings.
    for (const auto& entry : entries_) {
        // A bitwise copy that does not own its string or object; it must not be cleared, or the
        // entry would lose its key.
        VARIANT key = entry.first.value();  // PutElement copies it
        const HRESULT hr = SafeArrayPutElement(array, &index, &key);
        if (FAILED(hr)) kernel::raiseError(hr, owner_, "The array of keys could not be made.");
        ++index;
    }
    // Done only once the array is complete, so a failure leaves the caller's value alone. `out`
    // must be an initialized VARIANT, because its old content is freed here.
    VariantClear(out);
    result.detach(out);
}

// Unlike getItem, adds nothing when the key is missing. The pointer leads into the map and is
// valid until that entry is removed.
const VARIANT* DictionaryImpl::find(const VARIANT& key) const {
    auto found = entries_.find(DictKey(key));
    return found == entries_.end() ? nullptr : &found->second.get();
}

void DictionaryImpl::remove(const VARIANT* key) {
    auto found = entries_.find(DictKey(checkedKey(key)));
    if (found == entries_.end())
        kernel::raiseError(E_FAIL, owner_,
                           "Failure removing the key. The key was not found in the dictionary.");
    entries_.erase(found);
}

}  // namespace dictionary
