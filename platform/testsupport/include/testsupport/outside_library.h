// The stand-in of an outside library loaded by the name the system loads it by, so a test (or a
// benchmark) shares the copy (and the process-wide record) that the code under test loads, with
// its control surface bound by name. A missing entry throws std::runtime_error at the bind, which
// fails the test that binds it; the class needs no test framework.
#pragma once

#include <stdexcept>
#include <string>

#include "win/library.h"

namespace testsupport {

class OutsideLibrary {
  public:
    explicit OutsideLibrary(const char* name) : name_(name), module_(win::loadLibrary(name)) {}
    ~OutsideLibrary() { win::freeLibrary(module_); }
    OutsideLibrary(const OutsideLibrary&) = delete;
    OutsideLibrary& operator=(const OutsideLibrary&) = delete;

    template <class Function>
    void bind(Function& function, const char* name) {
        function = reinterpret_cast<Function>(win::getProcAddress(module_, name));
        if (!function) throw std::runtime_error(name_ + " does not export " + name);
    }
    // An entry that the library may lack: null when it does.
    void* find(const char* name) const { return win::getProcAddress(module_, name); }
    bool loaded() const { return module_ != nullptr; }

  private:
    std::string name_;
    win::ModuleHandle module_;
};

}  // namespace testsupport
