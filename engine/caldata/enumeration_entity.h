// CEnumerationEntity: the entity of an enumeration item (SymEnumeration), a value that is one
// of the named states of the item's non-addressable table. Two kinds, by ConfigFileType:
// - 6, a bit: bit "bit_number" of another entity's raw bytes, that entity named by the item's
//   address. Bit n lies in byte n / 8 as stored, bit 0 the first byte's most significant one.
//   Only 0 and 1 are written; a bit number outside the host's bytes is refused before either
//   entity is touched.
// - any other, a field: the entity's own 1 to 4 bytes in the byte-order rule, with the bits
//   outside "bitMask" (hexadecimal; none means the whole field) kept on a write and cleared on
//   a read. State values keep the positions of their bits.
// The text of a state is its table text; a value without one reads "<value> Unknown", and a
// text not in the table is refused with a diagnostic.
#pragma once

#include <cstdint>
#include <string>

#include "integer_entity.h"

namespace caldata {

class CEnumerationEntity : public IntegerObject<CEnumerationEntity> {
  public:
    HRESULT put_ScaledValue(BSTR value) override;
    HRESULT get_ScaledValue(BSTR* value) override;
    HRESULT put_ScaledFloat(double value) override;
    HRESULT get_ScaledFloat(double* value) override;

  protected:
    ~CEnumerationEntity() override = default;
    double readScaled() override;

  private:
    struct Kind {
        bool bit = false;
        int32_t bitNumber = 0;
        std::u16string host;
        std::string mask;  // hexadecimal; empty for the whole field
    };
    Kind readKind();
    double getEnumVal(const std::string& mask);
    double getBitVal(int32_t bitNumber, const std::u16string& host);
    void putEnumVal(const std::string& mask, double value);
    void putBitVal(int32_t bitNumber, const std::u16string& host, double value);
    com::Ptr<IQzCalAddressableEntity> hostOf(const std::u16string& host, int32_t bitNumber,
                                             int32_t* size);
};

}  // namespace caldata
