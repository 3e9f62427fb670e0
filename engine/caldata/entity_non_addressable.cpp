// The non-addressable text table of an enumeration entity: its item's NonAddressableData, a
// two-dimensional array of texts, rows first. Row 0 holds each column's key (the value in
// hexadecimal), row 1 its display text; spare columns hold empty values, which read as key 0.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "com/bstr.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "entity.h"
#include "kernel/error_report.h"

namespace caldata {

namespace {

// The element at (row, column), as text, in the UTF-16 it is held in (texts outside any code
// page among them); a failed read is raised. A table of one dimension is one column.
std::u16string textAt(SAFEARRAY* table, int32_t row, int32_t column) {
    const uint32_t dims = SafeArrayGetDim(table);
    const int32_t twoD[] = {row, column};
    const int32_t oneD[] = {row};
    com::Variant element;
    if (HRESULT hr = SafeArrayGetElement(table, dims == 1 ? oneD : twoD, element.out()); FAILED(hr))
        kernel::raiseError(hr, iidOf<IQzCalEntity>(), "%s",
                           "The non-addressable data could not be read.");
    if (element.vt() == VT_EMPTY) return {};
    com::Variant text;
    com::check(VariantChangeType(text.out(), &element.get(), 0, VT_BSTR));
    return com::Bstr::copyOf(text.get().bstrVal).str();
}

// A key's hexadecimal digits; a character outside ASCII ends them as any other non-digit does.
std::string keyDigits(const std::u16string& key) {
    std::string digits;
    for (const char16_t c : key) digits += c < 0x80 ? char(c) : '\x7f';
    return digits;
}

int32_t rowsOf(SAFEARRAY* table) {
    int32_t upper = -1;
    com::check(SafeArrayGetUBound(table, 1, &upper));
    return upper + 1;
}

int32_t columnsOf(SAFEARRAY* table) {
    if (SafeArrayGetDim(table) < 2) return 1;
    int32_t upper = -1;
    com::check(SafeArrayGetUBound(table, 2, &upper));
    return upper + 1;
}

}  // namespace

SAFEARRAY* EntityCore::nonAddrTable(com::Variant& holder) {
    com::Ptr<IQzSymbolicData> item = node_ ? GetSymbolicData() : nullptr;
    if (!item) return nullptr;
    com::check(item->get_NonAddressableData(holder.out()));
    const VARIANT& v = holder.get();
    if (!(v.vt & VT_ARRAY)) return nullptr;
    return (v.vt & VT_BYREF) ? *v.pparray : v.parray;
}

HRESULT EntityCore::nonAddrRows(int32_t* rows) {
    std::lock_guard hold(entityLock_);
    traceEntry("STDMETHODIMP CEntity::get_NumberOfNonAddrRows()");
    return kernel::guardMethod("CEntity::get_NumberOfNonAddrRows", CLSID_QzCalEntity,
                               [&]() -> HRESULT {
                                   if (!rows) return E_POINTER;
                                   com::Variant holder;
                                   SAFEARRAY* table = nonAddrTable(holder);
                                   *rows = table ? rowsOf(table) : 0;
                                   return S_OK;
                               });
}

HRESULT EntityCore::nonAddrColumns(int32_t* columns) {
    std::lock_guard hold(entityLock_);
    traceEntry("STDMETHODIMP CEntity::get_NumberOfNonAddrColumns()");
    return kernel::guardMethod(
        "CEntity::get_NumberOfNonAddrColumns", CLSID_QzCalEntity, [&]() -> HRESULT {
            if (!columns) return E_POINTER;
            com::Variant holder;
            SAFEARRAY* table = nonAddrTable(holder);
            *columns = table ? columnsOf(table) : 0;
            return S_OK;
        });
}

HRESULT EntityCore::nonAddrText(int32_t column, int32_t row, BSTR* text) {
    std::lock_guard hold(entityLock_);
    traceEntry("STDMETHODIMP CEntity::GetNonAddrText()");
    return kernel::guardMethod("CEntity::GetNonAddrText", CLSID_QzCalEntity, [&]() -> HRESULT {
        if (!text) return E_POINTER;
        *text = nullptr;
        com::Variant holder;
        SAFEARRAY* table = nonAddrTable(holder);
        if (!table || type_ != tagQzSymbolicType::SymEnumeration) return S_OK;
        if (row < 0 || row >= rowsOf(table))
            kernel::raiseError(E_INVALIDARG, iidOf<IQzCalEntity>(),
                               "Attempt to access data out of bounds in GetNonAddrText.");
        const int32_t columns = columnsOf(table);
        for (int32_t c = 0; c < columns; ++c) {
            const std::string key = keyDigits(textAt(table, 0, c));
            if (uint32_t(std::strtoul(key.c_str(), nullptr, 16)) == uint32_t(column)) {
                *text = com::Bstr(textAt(table, row, c)).detach();
                return S_OK;
            }
        }
        char unknown[32];
        std::snprintf(unknown, sizeof unknown, "%lu Unknown",
                      static_cast<unsigned long>(uint32_t(column)));
        *text = com::Bstr(unknown).detach();
        return S_OK;
    });
}

HRESULT EntityCore::nonAddrColumn(BSTR text, int32_t /*row*/, int32_t* column) {
    std::lock_guard hold(entityLock_);
    traceEntry("STDMETHODIMP CEntity::GetNonAddrColumn()");
    return kernel::guardMethod("CEntity::GetNonAddrColumn", CLSID_QzCalEntity, [&]() -> HRESULT {
        if (!column) return E_POINTER;
        com::Ptr<IQzSymbolicData> item = node_ ? GetSymbolicData() : nullptr;
        if (!item) return S_OK;
        com::Variant holder;
        SAFEARRAY* table = nonAddrTable(holder);
        if (!table)
            kernel::raiseError(E_NOTIMPL, iidOf<IQzCalEntity>(),
                               "Entity contains no or invalid non-addressable data.");
        if (type_ != tagQzSymbolicType::SymEnumeration) return S_OK;
        // The display texts are searched whatever row is asked: the enumeration entity asks
        // with row 0 and relies on it.
        const std::u16string wanted = com::Bstr::copyOf(text).str();
        const int32_t columns = columnsOf(table);
        for (int32_t c = 0; c < columns; ++c) {
            if (textAt(table, 1, c) == wanted) {
                *column =
                    int32_t(std::strtol(keyDigits(textAt(table, 0, c)).c_str(), nullptr, 16));
                return S_OK;
            }
        }
        kernel::raiseError(E_INVALIDARG, iidOf<IQzCalEntity>(), "%s",
                           "The text is not one of the entity's values.");
    });
}

}  // namespace caldata
