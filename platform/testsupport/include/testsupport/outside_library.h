// The stand-in of an outside library loaded by the name the system loads it by, so a test
// shares the copy (and the process-wide record) that the code under test loads, with its
// control surface bound by name. A missing entry fails the test at the bind.
#pragma once

#include <gtest/gtest.h>

#include "win/library.h"

namespace testsupport {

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
    // An entry that the library may lack: null when it does.
    void* find(const char* name) const { return win::getProcAddress(module_, name); }
    bool loaded() const { return module_ != nullptr; }

  private:
    win::ModuleHandle module_;
};

}  // namespace testsupport
