// WendLevel: the level of the data server a request is made for, the text of its
// configuration's Wend_Level ("" when it names none).
//
// The level is that of the server passed with each request, not of the first one seen: the
// transfer engines describe one module first at its application's level and, once it runs its
// boot loader, at the older level, through the same data access. The configuration is parsed
// again only when its text has changed since the last request.
//
// Not locked: it runs under the lock of the data access that owns it.
#pragma once

#include <string>

#include "caldata/ambrel.h"

namespace image {

class WendLevel {
  public:
    // Takes the level of `ambrel`'s configuration as it is now.
    void follow(IQzAmbrel* ambrel);
    // Whether a level has been read from any server yet.
    bool known() const { return known_; }
    const std::string& text() const { return level_; }

  private:
    std::u16string configuration_;
    std::string level_;
    bool known_ = false;
};

}  // namespace image
