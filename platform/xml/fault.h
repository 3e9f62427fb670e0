// The failure the XML core raises: an HRESULT and the text that goes into the error
// information of the component method that caught it. The core throws it from operations
// that change or query a tree; the component layer turns it into the method's result.
#pragma once

#include <stdexcept>
#include <string>

#include "com/hresult.h"

namespace xml {

class Fault : public std::runtime_error {
  public:
    Fault(HRESULT hr, const std::string& text) : std::runtime_error(text), hr_(hr) {}
    HRESULT hr() const { return hr_; }

  private:
    HRESULT hr_;
};

}  // namespace xml
