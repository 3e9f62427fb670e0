// The dictionary's key order; see kernel/dictionary_impl.h for why it is built this way.
#include <cmath>
#include <limits>

#include "com/decimal.h"
#include "kernel/dictionary_impl.h"

namespace dictionary {
namespace {

// Gives every VARIANT a place in the map's order. The constructor takes an owned copy, picks a
// class for it and, for number types, has numberOf reduce the value to one long double; operator<
// then compares classes before values. The map knows no other equality: two keys are the same when
// neither is less than the other.
static_assert(std::numeric_limits<long double>::digits >= 64,
              "64-bit integers must convert to long double exactly");

// The value of a plain number (or VT_EMPTY), or false when `v` is not one.
bool numberOf(const VARIANT& v, long double& out) {
    switch (v.vt) {
        case VT_EMPTY:
            out = 0;
            return true;
        case VT_I1:
            out = v.cVal;
            return true;
        case VT_UI1:
            out = v.bVal;
            return true;
        case VT_I2:
            out = v.iVal;
            return true;
        case VT_UI2:
            out = v.uiVal;
            return true;
        case VT_I4:
            out = v.lVal;
            return true;
        case VT_INT:
            out = v.intVal;
            return true;
        case VT_UI4:
            out = v.ulVal;
            return true;
        case VT_UINT:
            out = v.uintVal;
            return true;
        case VT_I8:
            out = v.llVal;
            return true;
        case VT_UI8:
            out = v.ullVal;
            return true;
        // VARIANT_TRUE is -1, so True and the number -1 are the same key.
        case VT_BOOL:
            out = v.boolVal;
            return true;
        case VT_R4:
            out = v.fltVal;
            return true;
        case VT_R8:
            out = v.dblVal;
            return true;
        case VT_DATE:
            out = v.date;
            return true;
        // An amount of 1.5 is held as 15000; with scale 4 it becomes 1.5 again and matches a VT_R8
        // key of 1.5.
        case VT_CY: {
            DECIMAL d = com::decimalFromInt64(v.llVal);
            d.scale = 4;  // currency is a count of ten-thousandths
            out = com::decimalToDouble(d);
            return true;
        }
        case VT_DECIMAL:
            out = com::decimalToDouble(v.decVal());
            return true;
        default:
            return false;
    }
}

com::Variant copied(const VARIANT& source) {
    com::Variant out;
    const HRESULT hr = VariantCopyInd(out.ptr(), &source);
    if (FAILED(hr)) out = com::Variant::error(hr);
    return out;
}

}  // namespace

DictKey::DictKey(const VARIANT& key) : value_(copied(key)) {
    // Looks at the copy, not at `key`: by-reference types are resolved there, and numberOf has no
    // case for them.
    const VARIANT& v = value_.get();
    if (v.vt == VT_NULL) {
        class_ = KeyClass::Null;
    } else if (v.vt == VT_BSTR) {
        class_ = KeyClass::Text;
    } else if (numberOf(v, number_)) {
        class_ = std::isnan(number_) ? KeyClass::NotANumber : KeyClass::Number;
        if (class_ == KeyClass::NotANumber) number_ = 0;
    } else {
        // Objects and arrays land here, for example, so two different object keys share one entry.
        class_ = KeyClass::NotComparable;
    }
}

bool operator<(const DictKey& a, const DictKey& b) {
    // The enum's order decides: the number 5 sorts before the string "5", and they are separate
    // keys.
    if (a.class_ != b.class_) return a.class_ < b.class_;
    switch (a.class_) {
        case DictKey::KeyClass::Number:
            return a.number_ < b.number_;
        case DictKey::KeyClass::Text:
            // Without flags the comparison minds case, so "a" and "A" are two keys. The order
            // follows the user's locale.
            return VarBstrCmp(a.value().bstrVal, b.value().bstrVal, LOCALE_USER_DEFAULT, 0) ==
                   VARCMP_LT;
        default:
            return false;
    }
}

com::Variant copyItem(const VARIANT& item) {
    return copied(item);
}

}  // namespace dictionary
