// CInt: the integer entity (items of type SymInteger). Its raw field of 1 to 4 bytes is scaled
// to a physical value: scaled = offset + raw x multiplier, each of the two optionally inverted
// (1/x) and optionally the value of another entity. A written value is checked against the
// item's bounds (or, without them, the scaled range of the raw field), rounded to the raw grid
// and checked against the raw field's range; what is out of range is refused or clamped as the
// data server's AllowErrorOnOutOfRange and AllowValueClipping say, with a diagnostic for every
// violation, clamp and rounding. Units containing DOT_NOTATION or HEX choose those text forms;
// otherwise the text has DisplayFormat decimals.
//
// A scaling that gives no finite number (1/0 under an inverted multiplier) counts as outside
// every bound: it is refused or clamped, never turned into an integer.
//
// IntegerCore holds the rules; IntegerObject<Derived> makes a class of them (the enumeration
// and date-time entities build on it).
#pragma once

#include <cstdint>
#include <string>

#include "value_entity.h"

namespace caldata {

class IntegerCore : public ValueCore, public LengthScaling {
  public:
    // The raw value of a member that gives a length, scaled with this entity's scaling and
    // truncated; raises its failures.
    int32_t ScaleIndexValue(int32_t value, int32_t size) override;

  protected:
    IntegerCore() = default;
    ~IntegerCore() = default;

    // IQzCalValueEntity
    HRESULT putScaledValue(BSTR value);
    HRESULT getScaledValue(BSTR* value);
    HRESULT putScaledFloat(double value);
    HRESULT getScaledFloat(double* value);
    // The scaled bounds: the item's, else the scaled range of the raw field.
    bool lowerBound(double* bound);
    bool upperBound(double* bound);

    double readScaled() override;
    void writeScaled(double value);
    std::string readText();

    struct Scaling {
        double multiplier = 1;
        double offset = 0;
        bool invertMultiplier = false;
        bool invertOffset = false;
    };
    Scaling GetScaling();
    double RawToScaled(double raw, int32_t check, int32_t flag);
    double ScaledToRaw(double& scaled, int32_t check, int32_t flag);
    void GetPhysicalBounds(double* low, double* high);

  private:
    Scaling readScaling();
    double namedScale(const VARIANT& value, bool* named);
    double scaledBound(bool lower);
    double CheckRawBounds(double raw, int32_t flag);
    double CheckScaledBounds(double scaled, int32_t check, int32_t flag);
    bool isSigned();
    int32_t textFormat();
    double applyScaling(double raw);

    bool physicalKnown_ = false;
    double physicalLow_ = 0, physicalHigh_ = 0;
    bool scalingKnown_ = false;
    Scaling scaling_;
    std::u16string units_;
    int32_t formatKind_ = 0;  // 0 not chosen, 1 dot notation, 2 hexadecimal, 3 decimal
    int32_t decimals_ = 0;
    int32_t formatSize_ = 0;
};

template <class Derived>
class IntegerObject : public ValueObject<Derived, IntegerCore> {
  protected:
    ~IntegerObject() override = default;
};

class CInt : public IntegerObject<CInt> {
  protected:
    ~CInt() override = default;
};

}  // namespace caldata
