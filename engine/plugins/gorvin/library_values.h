// The value members of the seam on the communications library's own tvlValue and tvlRelTime.
// Values are plain data with no hardware behind them, so the plug-in (on the library) and the
// scripted fake (on the library's value code) share these bodies: the value controller's
// tests then see the library's real type and conversion rules.
#pragma once

#include "tvl_library.h"

namespace gorvin {

class LibraryValues : public TvlLibrary {
  public:
    tvlValue* newValue() override;
    void deleteValue(tvlValue* value) override;
    void reset(tvlValue* value) override;
    int32_t rawType(const tvlValue* value) override;
    ValueType normalType(const tvlValue* value) override;
    int16_t compare(const tvlValue* a, const tvlValue* b) override;
    int32_t getValue(const tvlValue* value, int8_t& number) override;
    int32_t getValue(const tvlValue* value, int16_t& number) override;
    int32_t getValue(const tvlValue* value, int32_t& number) override;
    int32_t getValue(const tvlValue* value, uint8_t& number) override;
    int32_t getValue(const tvlValue* value, uint16_t& number) override;
    int32_t getValue(const tvlValue* value, uint32_t& number) override;
    int32_t getValue(const tvlValue* value, float& number, int16_t exponent) override;
    int32_t getValue(const tvlValue* value, double& number, int16_t exponent) override;
    int32_t getText(const tvlValue* value, char* buffer, uint16_t length) override;
    int32_t getBytes(const tvlValue* value, uint8_t* buffer, uint16_t length) override;
    int32_t getValue(const tvlValue* value, RelTime& time) override;
    int32_t setValue(tvlValue* target, const tvlValue* source) override;
    int32_t setValue(tvlValue* target, int8_t number) override;
    int32_t setValue(tvlValue* target, int16_t number) override;
    int32_t setValue(tvlValue* target, int32_t number) override;
    int32_t setValue(tvlValue* target, uint8_t number) override;
    int32_t setValue(tvlValue* target, uint16_t number) override;
    int32_t setValue(tvlValue* target, uint32_t number) override;
    int32_t setValue(tvlValue* target, float number) override;
    int32_t setValue(tvlValue* target, double number) override;
    int32_t setValue(tvlValue* target, const RelTime& time) override;
    int32_t setText(tvlValue* target, const char* text, uint16_t length) override;
    int32_t setBytes(tvlValue* target, const uint8_t* bytes, uint16_t length) override;
    void normalize(RelTime& time) override;
};

}  // namespace gorvin
