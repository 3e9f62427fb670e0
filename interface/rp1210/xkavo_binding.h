// The outside library XKAVO32 and its XControlEnable, bound on first use and kept until the
// client goes. Only its presence matters: a library or function that cannot be bound makes the
// call fail, whatever the function does.
#pragma once

#include <cstdint>
#include <string>

#include "win/library.h"

namespace kestrum {

class XkavoBinding {
  public:
    // `name`: the system name ("XKAVO32.dll", looked up beside this library, then in the library
    // path) or a native path.
    explicit XkavoBinding(std::string name) : name_(std::move(name)) {}
    ~XkavoBinding();
    XkavoBinding(const XkavoBinding&) = delete;
    XkavoBinding& operator=(const XkavoBinding&) = delete;

    // XControlEnable(0) at connect, (1) at disconnect; false when it could not be called.
    bool controlEnable(uint8_t value);

  private:
    std::string name_;
    win::ModuleHandle module_ = nullptr;
    void (*controlEnable_)(uint8_t) = nullptr;
};

}  // namespace kestrum
