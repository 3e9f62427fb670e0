// A data item for the tests and the benchmark: it answers Name and ID (as a tree reads them)
// and E_NOTIMPL for every other property, and counts the items alive in the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "com/bstr.h"
#include "com/object.h"
#include "symtree/symbolic_data.h"

namespace symtree::test {

// A data item answering Name and ID; everything else E_NOTIMPL. Counts the items alive.
class TestItem : public com::Object<TestItem, IQzSymbolicData> {
  public:
    // The counter is a local static inside an inline member function, so sources that include this
    // header and are linked together share one counter, set up on first use. Callers get a
    // reference and can read it before and after a step to see how many items that step freed.
    static std::atomic<int32_t>& alive() {
        static std::atomic<int32_t> count{0};
        return count;
    }
    // Counting up here pairs with counting down in the destructor. The count is atomic, so items
    // made or released on different threads still add up.
    TestItem(std::u16string_view name, int32_t id) : name_(name), id_(id) { ++alive(); }

    HRESULT get_Name(BSTR* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = name_.copy();
        return S_OK;
    }
    HRESULT put_Name(BSTR newVal) override {
        // Copies the text, so the caller remains free to release the string it passed in.
        name_ = com::Bstr::copyOf(newVal);
        return S_OK;
    }
    // Returns the stored number unchanged, including -1, which the fixture gives to items made
    // without an identifier.
    HRESULT get_ID(int32_t* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = id_;
        return S_OK;
    }
    HRESULT put_ID(int32_t newVal) override {
        // Any value is stored without a range check; judging identifiers is left to the tree that
        // searches for them.
        id_ = newVal;
        return S_OK;
    }
    // From here on the getters return without touching their out parameter. A caller must look at
    // the HRESULT first, since the variable still holds whatever it had before.
    HRESULT get_FullName(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Type(tagQzSymbolicType*) override { return E_NOTIMPL; }
    HRESULT get_Units(BSTR*) override { return E_NOTIMPL; }
    // The setters store nothing either, so writing such a property and reading it back gives
    // E_NOTIMPL both times. A test that needs another property has to add a field and both
    // accessors.
    HRESULT put_Units(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Comment(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Comment(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Address(VARIANT*) override { return E_NOTIMPL; }
    HRESULT put_Address(VARIANT) override { return E_NOTIMPL; }
    HRESULT get_IndexTable(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_IndexTable(int32_t) override { return E_NOTIMPL; }
    HRESULT get_NameTableName(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_NameTableName(int32_t) override { return E_NOTIMPL; }
    HRESULT get_AddressingOffset(VARIANT*) override { return E_NOTIMPL; }
    HRESULT put_AddressingOffset(VARIANT) override { return E_NOTIMPL; }
    HRESULT get_Size(VARIANT*) override { return E_NOTIMPL; }
    HRESULT put_Size(VARIANT) override { return E_NOTIMPL; }
    HRESULT get_LowerBound(VARIANT*) override { return E_NOTIMPL; }
    HRESULT put_LowerBound(VARIANT) override { return E_NOTIMPL; }
    HRESULT get_UpperBound(VARIANT*) override { return E_NOTIMPL; }
    HRESULT put_UpperBound(VARIANT) override { return E_NOTIMPL; }
    HRESULT get_ScalarMultiplier(VARIANT*) override { return E_NOTIMPL; }
    HRESULT put_ScalarMultiplier(VARIANT) override { return E_NOTIMPL; }
    HRESULT get_InvertScalarMultiplier(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_InvertScalarMultiplier(int32_t) override { return E_NOTIMPL; }
    HRESULT get_ScalarOffset(VARIANT*) override { return E_NOTIMPL; }
    HRESULT put_ScalarOffset(VARIANT) override { return E_NOTIMPL; }
    HRESULT get_InvertScalarOffset(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_InvertScalarOffset(int32_t) override { return E_NOTIMPL; }
    HRESULT get_ByteOrder(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_ByteOrder(int32_t) override { return E_NOTIMPL; }
    HRESULT get_AccessLevel(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_AccessLevel(int32_t) override { return E_NOTIMPL; }
    HRESULT get_DisplayFormat(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_DisplayFormat(BSTR) override { return E_NOTIMPL; }
    HRESULT get_SubfileNumber(int16_t*) override { return E_NOTIMPL; }
    HRESULT put_SubfileNumber(int16_t) override { return E_NOTIMPL; }
    HRESULT get_RelatedAxis(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_RelatedAxis(int32_t) override { return E_NOTIMPL; }
    HRESULT get_GroupNumber(VARIANT*) override { return E_NOTIMPL; }
    HRESULT put_GroupNumber(VARIANT) override { return E_NOTIMPL; }
    HRESULT get_NonAddressableData(VARIANT*) override { return E_NOTIMPL; }
    HRESULT put_NonAddressableData(VARIANT) override { return E_NOTIMPL; }
    HRESULT get_ActivationVersion(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_ActivationVersion(BSTR) override { return E_NOTIMPL; }
    HRESULT get_DeactivationVersion(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_DeactivationVersion(BSTR) override { return E_NOTIMPL; }
    HRESULT get_ConfigFileType(uint8_t*) override { return E_NOTIMPL; }
    HRESULT put_ConfigFileType(uint8_t) override { return E_NOTIMPL; }
    HRESULT get_IsSigned(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_IsSigned(int32_t) override { return E_NOTIMPL; }

  protected:
    // Being protected, the destructor keeps outside code from deleting an item directly or putting
    // one on the stack. An item ends through its reference count, which is what makes alive() a
    // measure of leaked references.
    ~TestItem() { --alive(); }

  private:
    // The item's own copy of the name, replaced as a whole by put_Name.
    com::Bstr name_;
    // Compared by the tree during identifier lookups; it need not be unique among items.
    int32_t id_;
};

}  // namespace symtree::test
