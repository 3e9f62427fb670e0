// The parameter objects the keyword text readers bind: numbers and lists of numbers read as
// the C library's atol reads them, texts, and dates written "m/d/y".
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "commlib/date.h"
#include "commlib/tvl_string.h"
#include "fandor/parameter.h"

template <class T>
class IntParam : public StdParam<T> {
  public:
    void setText(const char* text, uint16_t length) override {
        this->store(T(std::atol(std::string(text, length).c_str())));
    }
};

class STRINGParam : public StdParam<tvlString> {
  public:
    void setText(const char* text, uint16_t length) override {
        tvlString s;
        s.assign(text, length);
        store(s);
    }
};

class DATEParam : public StdParam<tvlDate> {
  public:
    void setText(const char* text, uint16_t length) override {
        store(tvlDate(std::string(text, length).c_str()));
    }
};

template <class T>
class IntParamArr : public StdParamArr<T> {
  protected:
    short convert(const char* text, uint16_t length, T& out) const override {
        out = T(std::atol(std::string(text, length).c_str()));
        return 1;
    }
};
