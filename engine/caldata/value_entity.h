// What the integer and floating-point entities share: an addressable entity that also answers
// IQzCalValueEntity, turning its raw bytes into a physical value (a number and a text) and
// back. ValueCore holds the helpers both need (the raw bytes and size through the entity's own
// addressable interface, the byte-order rule, diagnostics with parameters, bounded texts);
// ValueObject<Derived, Core> makes a value class a COM object whose one dispatch looks names
// up in the value, addressable, entity, tree-node and message-group interfaces in that order.
//
// Byte order: a raw field is in host order (least significant byte first) when the item's
// ByteOrder has the LSB bit, or has neither the MSB nor the LSB bit while the data server's
// ByteOrder is LSB exactly; otherwise its bytes are reversed.
//
// Locks: every IQzCalValueEntity call holds the entity's lock. Another entity that takes this
// entity's value for a scaling, bound, address or size (ValueReading) takes this lock inside
// its own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "addressable_entity.h"
#include "com/variant.h"
#include "entity_messages.h"
#include "kernel/error_report.h"

namespace caldata {

// The interface the value entities raise their errors against.
inline const IID& valueIid() {
    return iidOf<IQzCalValueEntity>();
}

class ValueCore : public ValueReading {
  public:
    // The value as get ScaledFloat gives it; raises its failures.
    double scaledFloat() override;

  protected:
    ValueCore() = default;
    ~ValueCore() = default;

    virtual AddressableCore& addressable() = 0;
    virtual EntityCore& entityCore() = 0;
    virtual IQzCalAddressableEntity* addressableInterface() = 0;
    virtual IQzCalValueEntity* valueInterface() = 0;
    // get ScaledFloat's body, under the entity's lock.
    virtual double readScaled() = 0;

    // A method body under the entity's lock, its failures reported as `method` of `clsid`.
    template <class Body>
    HRESULT runValue(const char* method, const CLSID& clsid, Body&& body) {
        std::lock_guard hold(addressable().lock());
        traceMethod(entityLogger(), method, __FILE__, __LINE__);
        return kernel::guardMethod(method, clsid, std::forward<Body>(body));
    }

    // The entity's raw bytes and size, through its addressable interface.
    std::vector<uint8_t> rawBytes();
    int32_t itemSize();
    void putRawBytes(const std::vector<uint8_t>& bytes);
    com::Ptr<IQzSymbolicData> valueItem();
    // Whether the raw field is kept least significant byte first (no reversal).
    bool keepsHostOrder();
    // The first `size` bytes of `raw` as they are in the module, turned least significant
    // first; raises E_FAIL when `raw` holds fewer.
    std::vector<uint8_t> hostOrdered(std::vector<uint8_t> raw, int32_t size);
    // The item's own bound (the addressable entity's); false when it has none or it cannot be
    // worked out.
    bool itemBound(bool lower, double* bound);

    // One diagnostic of this entity, with the named parameters in the order given.
    using Parameter = std::pair<const char*, com::Variant>;
    void post(int32_t identifier, MsgSeverityTypeEnum severity, const char* signature,
              const std::string& text, std::initializer_list<Parameter> parameters = {});
    com::Variant parameterName();
    // "The data size is not supported. size: %d": message 4 with that origin, then E_INVALIDARG.
    [[noreturn]] void refuseSize(int32_t size);
};

// A diagnostic text, at most 300 characters.
std::string boundedText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A value text, at most 31 characters.
std::string valueText(const char* format, ...) __attribute__((format(printf, 1, 2)));

template <class Derived, class Core>
class ValueObject : public AddressableObject<Derived, IQzCalValueEntity>, public Core {
  public:
    using dispatchMap = com::CombinedDispatchOf<
        com::Marked<0x10000, IQzCalValueEntity>, com::Marked<0x20000, IQzCalAddressableEntity>,
        com::Marked<0x30000, IQzCalEntity>, com::Marked<0x40000, IQzTreeNode>,
        com::Marked<0x50000, IQzAssignMsgGroup>>;

    HRESULT put_ScaledValue(BSTR v) override { return this->putScaledValue(v); }
    HRESULT get_ScaledValue(BSTR* v) override { return this->getScaledValue(v); }
    HRESULT put_ScaledFloat(double v) override { return this->putScaledFloat(v); }
    HRESULT get_ScaledFloat(double* v) override { return this->getScaledFloat(v); }

    bool GetLowerBound(double* bound) override { return this->lowerBound(bound); }
    bool GetUpperBound(double* bound) override { return this->upperBound(bound); }

  protected:
    ~ValueObject() override = default;
    AddressableCore& addressable() override { return *this; }
    EntityCore& entityCore() override { return *this; }
    IQzCalAddressableEntity* addressableInterface() override { return this; }
    IQzCalValueEntity* valueInterface() override { return this; }
};

}  // namespace caldata
