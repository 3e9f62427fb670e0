// The parameter objects a reader binds to declared parameters. The framework hands a bound
// object the parameter's text whenever a navigation selects a block that holds it (setText,
// which marks the value present), and clears the present flag when the selected block lacks
// it, so hasValue() always speaks of the selected block.
//
// StdParam keeps one value and a default; StdParamArr keeps a list written as items
// separated by blanks, split on first use; the conversions of text to value are the
// concrete parameter classes' (the readers define them).
#pragma once

#include <cstdint>
#include <memory>

#include "commlib/tvl_string.h"

class Parameter {
  public:
    static constexpr uint8_t kDefaultSet = 0x1;
    static constexpr uint8_t kPresent = 0x2;

    Parameter() = default;
    virtual ~Parameter() = default;
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;

    // The parameter's text in the selected block (`length` characters, not terminated).
    virtual void setText(const char* text, uint16_t length) = 0;

    short hasValue() const { return (flags_ & kPresent) != 0; }
    // The selected block does not hold the parameter.
    void clearValue() { flags_ = uint8_t(flags_ & ~kPresent); }
    uint8_t flags() const { return flags_; }

  protected:
    void markPresent() { flags_ |= kPresent; }
    void markDefault() { flags_ |= kDefaultSet; }

  private:
    uint8_t flags_ = 0;
};

template <class T>
class StdParam : public Parameter {
  public:
    void setDefault(const T& v) {
        default_ = v;
        markDefault();
    }
    // The value when present, else the default.
    const T& get() const { return hasValue() ? value_ : default_; }

  protected:
    void store(const T& v) {
        value_ = v;
        markPresent();
    }

  private:
    T value_{};
    T default_{};
};

template <class T>
class StdParamArr : public Parameter {
  public:
    // Keeps the text; it is split on the first count() or at().
    void setText(const char* text, uint16_t length) override {
        text_.assign(text, length);
        count_ = -1;
        markPresent();
    }

    // The items of the present value; 0 without a value, -1 when an item failed to convert.
    int16_t count() {
        if (!hasValue()) return 0;
        if (count_ < 0) split();
        return count_;
    }
    // Item i; valid below count().
    T at(int16_t i) const { return items_[i]; }

  protected:
    // One item's text (`length` characters) into `out`; 0 when it is not an item.
    virtual short convert(const char* text, uint16_t length, T& out) const = 0;

  private:
    static bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    // Moves `p` past the item it stands on and the blanks behind it.
    static const char* nextItem(const char* p) {
        while (*p != '\0' && !blank(*p)) ++p;
        while (blank(*p)) ++p;
        return p;
    }

    void split() {
        const char* start = text_.at(0);
        while (blank(*start)) ++start;
        int32_t n = 0;
        for (const char* p = start; *p != '\0' && n < 0x7FFF; p = nextItem(p)) ++n;
        if (capacity_ == 0 || capacity_ < n) {
            capacity_ = uint16_t(n > 0 ? n : 1);
            items_.reset(new T[capacity_]);
        }
        const char* p = start;
        for (int32_t i = 0; i < n; ++i, p = nextItem(p)) {
            uint16_t length = 0;
            while (p[length] != '\0' && !blank(p[length])) ++length;
            if (!convert(p, length, items_[i])) {
                items_.reset();
                capacity_ = 0;
                count_ = -1;
                return;
            }
        }
        count_ = int16_t(n);
    }

    tvlString text_;
    int16_t count_ = -1;
    uint16_t capacity_ = 0;
    std::unique_ptr<T[]> items_;
};
