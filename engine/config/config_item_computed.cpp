// The computed properties of a configuration item: Type, Address, the bounds and
// DisplayFormat.
#include <cmath>
#include <string>

#include "com/com_error.h"
#include "config/vocabulary.h"
#include "config_item_wend.h"
#include "kernel/error_report.h"

namespace config {
namespace {

// The raw range of a value by its size column (1, 2, 4 bytes) and by whether the factor is
// inverted (row 1): unsigned entries are unsigned 32-bit numbers.
constexpr double kUnsignedLow[2][3] = {{0, 0, 0}, {1, 1, 1}};
constexpr double kUnsignedHigh[2][3] = {{255, 65535, 4294967295.0}, {255, 65535, 4294967295.0}};
constexpr double kSignedLow[2][3] = {{-128, -32768, -2147483648.0}, {-1, -1, -1}};
constexpr double kSignedHigh[2][3] = {{127, 32767, 2147483647}, {1, 1, 1}};

constexpr int32_t kSignedBit = 4;  // tagQzByteOrder Signed

// The column of a size in bytes: 1 -> 0, 2 -> 1, 3 and 4 -> 2; -1 for any other size.
int columnOf(const VARIANT& size) {
    com::Variant bytes;
    if (FAILED(VariantChangeTypeEx(bytes.ptr(), &size, 1033, 0, VT_I4))) return -1;
    switch (bytes.get().lVal) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 3:
        case 4:
            return 2;
        default:
            return -1;
    }
}

// A scaling factor or offset as a number; false for a path text or a value that does not
// convert.
bool scalingOf(const VARIANT& v, double& out) {
    if (v.vt == VT_R8) {
        out = v.dblVal;
        return true;
    }
    if (v.vt == VT_BSTR) return false;
    com::Variant real;
    if (FAILED(VariantChangeTypeEx(real.ptr(), &v, 1033, 0, VT_R8))) return false;
    out = real.get().dblVal;
    return true;
}

}  // namespace

HRESULT CConfigItemWend::get_Type(tagQzSymbolicType* pVal) {
    return kernel::guardMethod("CConfigItemWend::get_Type", CLSID_ConfigItemWend, [&] {
        detail::requireResult(pVal);
        switch (fileType_) {
            case 'A':
            case 'N':
            case 'O':
                *pVal = tagQzSymbolicType::SymInteger;
                break;
            case 'B':
            case 'C':
            case 'F':
            case 'L':
            case 'R':
            case 'T':
            case 'X':
            case 'Y':
            case 'Z':
                *pVal = tagQzSymbolicType::SymArray;
                break;
            case 'G':
                *pVal = tagQzSymbolicType::SymGrouping;
                break;
            case 'S':
                *pVal = tagQzSymbolicType::SymEnumeration;
                break;
            default:  // 'M', 'U', other letters, digits and the kind codes of format 4.5
                *pVal = symbolicType_;
                break;
        }
        return S_OK;
    });
}

HRESULT CConfigItemWend::get_Address(VARIANT* pVal) {
    return kernel::guardMethod("CConfigItemWend::get_Address", CLSID_ConfigItemWend, [&] {
        detail::requireResult(pVal);
        if (fileType_ == 'A') {
            // The name-table number is the address of an 'A' record. It goes into the stored
            // address, keeping a 32-bit integer type as it is; any other stored type (which
            // cannot hold the number in place) becomes VT_I4.
            VARIANT& address = *address_.ptr();
            switch (address.vt) {
                case VT_I4:
                case VT_UI4:
                case VT_INT:
                case VT_UINT:
                    address.lVal = nameTable_;
                    break;
                default:
                    address_ = com::Variant(nameTable_);
                    break;
            }
        }
        com::check(address_.copyTo(pVal));
        return S_OK;
    });
}

com::Variant CConfigItemWend::computedBound(Bound which) const {
    const int column = columnOf(size_.get());
    double m = 0;
    double o = 0;
    // No column for the size (0 or above 4 bytes, or no number), or a factor or offset that
    // names another item: no bound can be computed.
    if (column < 0 || !scalingOf(scalarMultiplier_.get(), m) || !scalingOf(scalarOffset_.get(), o))
        return {};
    const int row = invertScalarMultiplier_ != 0 ? 1 : 0;
    const bool isSignedValue = (byteOrder_ & kSignedBit) != 0;
    const double low = isSignedValue ? kSignedLow[row][column] : kUnsignedLow[row][column];
    const double high = isSignedValue ? kSignedHigh[row][column] : kUnsignedHigh[row][column];
    double a = high * m;
    double b = low * m;
    if (invertScalarMultiplier_ != 0) {
        if (a != 0) a = 1 / a;
        if (b != 0) b = 1 / b;
    }
    if (invertScalarOffset_ != 0) {
        if (o == 0) kernel::raiseError(E_POINTER, iidOf<IQzSymbolicData>(), "Division by zero");
        a += 1 / o;
        b += 1 / o;
    } else {
        a += o;
        b += o;
    }
    if (which == Bound::Lower) return com::Variant(a < b ? a : b);
    return com::Variant(a > b ? a : b);
}

HRESULT CConfigItemWend::get_LowerBound(VARIANT* pVal) {
    return kernel::guardMethod("CConfigItemWend::get_LowerBound", CLSID_ConfigItemWend, [&] {
        detail::requireResult(pVal);
        if (lowerBound_.vt() != VT_EMPTY) {
            com::check(lowerBound_.copyTo(pVal));
        } else {
            com::check(computedBound(Bound::Lower).copyTo(pVal));
        }
        return S_OK;
    });
}

// A computed upper bound is kept: later reads give it unchanged, whatever the scaling.
HRESULT CConfigItemWend::get_UpperBound(VARIANT* pVal) {
    return kernel::guardMethod("CConfigItemWend::get_UpperBound", CLSID_ConfigItemWend, [&] {
        detail::requireResult(pVal);
        if (upperBound_.vt() == VT_EMPTY) upperBound_ = computedBound(Bound::Upper);
        com::check(upperBound_.copyTo(pVal));
        return S_OK;
    });
}

std::string CConfigItemWend::decimalsOf(const VARIANT& v) {
    if (v.vt != VT_R8 || std::isnan(v.dblVal)) return {};
    const double magnitude = std::fabs(v.dblVal);
    if (magnitude >= 1 || magnitude == 0) return "0";
    const double x = std::log10(magnitude);
    const double whole = std::trunc(x);
    int32_t decimals = int32_t(1 - whole);
    if (x == whole) --decimals;  // a power of ten
    return std::to_string(decimals < 0 ? 0 : decimals);
}

HRESULT CConfigItemWend::get_DisplayFormat(BSTR* pVal) {
    return kernel::guardMethod("CConfigItemWend::get_DisplayFormat", CLSID_ConfigItemWend, [&] {
        detail::requireResult(pVal);
        com::Bstr out;
        if (!displayFormat_.empty()) {
            const std::u16string_view stored = displayFormat_.view();
            const bool timeUnits = stored.find(u"second") != std::u16string_view::npos ||
                                   stored.find(u"day") != std::u16string_view::npos ||
                                   stored.find(u"week") != std::u16string_view::npos;
            if (timeUnits || invertScalarMultiplier_ == 1) {
                out = displayFormat_;
            } else {
                out = com::Bstr(decimalsOf(scalarMultiplier_.get()));
            }
        } else {
            const com::Variant key(vocabulary::min_resolution);
            if (const VARIANT* resolution = dictionary_.find(key.get()))
                out = com::Bstr(decimalsOf(*resolution));
        }
        *pVal = out.detach();
        return S_OK;
    });
}

}  // namespace config
