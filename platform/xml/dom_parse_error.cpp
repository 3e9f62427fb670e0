// The parse error object: a copy of why a load failed, fixed when it is made.
#include "com/bstr.h"
#include "com/object.h"
#include "com_guard.h"
#include "dom_objects.h"

namespace xml {
namespace {

class ParseErrorObject : public com::Object<ParseErrorObject, IXMLDOMParseError> {
  public:
    explicit ParseErrorObject(ParseError error) : error_(std::move(error)) {}

    HRESULT get_errorCode(int32_t* out) override { return number(error_.errorCode, out); }
    HRESULT get_url(BSTR* out) override { return text(error_.url, out); }
    HRESULT get_reason(BSTR* out) override { return text(error_.reason, out); }
    HRESULT get_srcText(BSTR* out) override { return text(error_.srcText, out); }
    HRESULT get_line(int32_t* out) override { return number(error_.line, out); }
    HRESULT get_linepos(int32_t* out) override { return number(error_.linepos, out); }
    HRESULT get_filepos(int32_t* out) override { return number(error_.filepos, out); }

  protected:
    ~ParseErrorObject() = default;

  private:
    static HRESULT number(int32_t value, int32_t* out) {
        if (!out) return E_POINTER;
        *out = value;
        return S_OK;
    }
    // Empty texts answer S_FALSE with a null BSTR, as for a document that loaded.
    static HRESULT text(const std::string& value, BSTR* out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (value.empty()) return S_FALSE;
        *out = com::bstrFromUtf8(value);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    const ParseError error_;
};

}  // namespace

HRESULT makeParseError(const ParseError& error, IXMLDOMParseError** out) {
    return createAs<ParseErrorObject>(out, error);
}

}  // namespace xml
