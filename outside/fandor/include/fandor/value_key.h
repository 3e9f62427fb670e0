// The keys of value blocks: a block written "Name <key> {" is found again by its key, which
// the readers hold in a ValueBase of the block's declared type. VBType names the kind of key a
// value block declares; IncValueT is the one key class, instantiated per kind.
//
// Keys are decimal numbers in the file; a key outside the range of its block's type is a
// syntax error of the file.
#pragma once

#include <cstdint>

enum VBType : int16_t {
    VB_USHORT = 2,  // unsigned short keys (module and simulator types)
    VB_SHORT = 3,   // short keys (adapter and protocol types)
    VB_ULONG = 4,   // unsigned 32-bit keys (tokens)
};

class ValueBase {
  public:
    virtual ~ValueBase() = default;
    virtual VBType type() const = 0;
    // A new key of the same type and value; the caller deletes it.
    virtual ValueBase* clone() const = 0;
    virtual void increment() = 0;
    virtual void decrement() = 0;
    // Takes the other key's number, cut to this key's type.
    virtual void assign(const ValueBase& other) = 0;
    virtual short equal(const ValueBase& other) const = 0;
    virtual short less(const ValueBase& other) const = 0;
    virtual short lessEqual(const ValueBase& other) const = 0;

    // The key as a number, and set from one (cut to the key's type): how the framework hands
    // keys to and from the file.
    virtual int64_t number() const = 0;
    virtual void setNumber(int64_t n) = 0;

  protected:
    ValueBase() = default;
    ValueBase(const ValueBase&) = default;
    ValueBase& operator=(const ValueBase&) = default;
};

template <class T, VBType Kind>
class IncValueT : public ValueBase {
  public:
    IncValueT() = default;
    explicit IncValueT(T v) : value_(v) {}

    VBType type() const override { return Kind; }
    ValueBase* clone() const override { return new IncValueT(value_); }
    void increment() override { ++value_; }
    void decrement() override { --value_; }
    void assign(const ValueBase& other) override { setNumber(other.number()); }
    short equal(const ValueBase& other) const override { return number() == other.number(); }
    short less(const ValueBase& other) const override { return number() < other.number(); }
    short lessEqual(const ValueBase& other) const override {
        return number() <= other.number();
    }
    int64_t number() const override { return int64_t(value_); }
    void setNumber(int64_t n) override { value_ = T(n); }

    T value() const { return value_; }

  private:
    T value_{};
};
