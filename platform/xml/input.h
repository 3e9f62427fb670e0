// What a load or a parse reads, taken from the VARIANT the caller passes: a file path (for
// documents), the text itself (for the SAX reader), a stream (ISequentialStream, read to
// its end while parsing) or an array of bytes. Only local files are read: a URL other than
// file:// is refused, so nothing reaches the network.
#pragma once

#include <string>

#include "com/automation.h"
#include "com/ptr.h"
#include "com/stream.h"
#include "parser.h"

namespace xml {

class Input {
  public:
    enum class Bstr { Path, Text };
    // Throws Fault E_INVALIDARG for a VARIANT of another kind.
    Input(const VARIANT& value, Bstr bstrMeans);
    // The text of a BSTR (already Unicode: its declared encoding is ignored).
    explicit Input(BSTR text);
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Null when the input could not be opened; openError() then says why.
    const Source* source() const { return opened_ ? &source_ : nullptr; }
    const ParseError& openError() const { return error_; }

  private:
    void readFile(const std::string& path);
    void fromStream(com::Ptr<ISequentialStream> stream);

    std::string bytes_;
    com::Ptr<ISequentialStream> stream_;
    Source source_;
    ParseError error_;
    bool opened_ = false;
};

// The stream a VARIANT holds (VT_UNKNOWN / VT_DISPATCH, also by reference), or null.
com::Ptr<ISequentialStream> streamOf(const VARIANT& value);
// Writes all of `bytes`; Fault on a failed or short write.
void writeAll(ISequentialStream* stream, std::string_view bytes);

}  // namespace xml
