// Test support: the stand-in of an adapter's outside library loaded by the name the driver uses
// (so the test shares the copy, and the record, the driver loads), with its control surface
// bound by name.
#pragma once

#include <gtest/gtest.h>

#include "win/library.h"

namespace datalink::tests {

class OutsideLibrary {
  public:
    explicit OutsideLibrary(const char* name) : module_(win::loadLibrary(name)) {}
    ~OutsideLibrary() { win::freeLibrary(module_); }
    OutsideLibrary(const OutsideLibrary&) = delete;
    OutsideLibrary& operator=(const OutsideLibrary&) = delete;

    template <class Function>
    void bind(Function& function, const char* name) {
        function = reinterpret_cast<Function>(win::getProcAddress(module_, name));
        ASSERT_NE(function, nullptr) << name;
    }

  private:
    win::ModuleHandle module_;
};

}  // namespace datalink::tests
