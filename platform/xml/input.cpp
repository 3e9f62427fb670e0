/*
 * Turns the caller's BSTR or VARIANT into a Source for the parser, and sends bytes out to a
 * stream. Texts, byte arrays and files are read whole into bytes_ and then handed to source_,
 * while a stream is only read when the parser calls source_.read. A file that cannot be opened
 * leaves opened_ false and error_ filled, so source() answers null; an argument of the wrong kind
 * throws a Fault instead.
 */
#include "input.h"

#include <fstream>
#include <sstream>

#include "base/text.h"
#include "com/bstr.h"
#include "com/safearray.h"
#include "fault.h"
#include "win/install_root.h"

namespace xml {
namespace {

constexpr uint32_t kErrorFileNotFound = 2;

// Follows one level of reference only. A reference with a null pointer comes back as it is,
// matches no kind tested later and ends in E_INVALIDARG.
const VARIANT& unwrapped(const VARIANT& v) {
    if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) return *v.pvarVal;
    return v;
}

bool isUrl(std::string_view path) {
    size_t colon = path.find("://");
    return colon != std::string_view::npos && colon > 1;  // "C:\..." has no "://"
}

}  // namespace

com::Ptr<ISequentialStream> streamOf(const VARIANT& value) {
    const VARIANT& v = unwrapped(value);
    IUnknown* unknown = nullptr;
    if (v.vt == VT_UNKNOWN) unknown = v.punkVal;
    if (v.vt == VT_DISPATCH) unknown = v.pdispVal;
    com::Ptr<ISequentialStream> stream;
    if (unknown) unknown->QueryInterface(iidOf<ISequentialStream>(), stream.putVoid());
    return stream;
}

void writeAll(ISequentialStream* stream, std::string_view bytes) {
    while (!bytes.empty()) {
        // Write takes a 32-bit count, so larger buffers go out in pieces of at most 1 GiB.
        uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(bytes.size(), 1u << 30));
        uint32_t written = 0;
        HRESULT hr = stream->Write(bytes.data(), chunk, &written);
        if (FAILED(hr)) throw Fault(hr, "The document could not be written to the stream.");
        // A success that wrote nothing would otherwise keep this loop running forever.
        if (written == 0) throw Fault(E_FAIL, "The stream took no more bytes.");
        bytes.remove_prefix(written);
    }
}

Input::Input(BSTR text) {
    bytes_ = com::bstrToUtf8(text);
    source_.bytes = bytes_;
    source_.fromUnicodeText = true;
    opened_ = true;
}

Input::Input(const VARIANT& value, Bstr bstrMeans) {
    const VARIANT& v = unwrapped(value);
    if (v.vt == VT_BSTR) {
        if (bstrMeans == Bstr::Text) {
            bytes_ = com::bstrToUtf8(v.bstrVal);
            source_.bytes = bytes_;
            source_.fromUnicodeText = true;
            opened_ = true;
        } else {
            readFile(com::bstrToUtf8(v.bstrVal));
        }
        return;
    }
    if (v.vt == (VT_ARRAY | VT_UI1)) {
        std::vector<uint8_t> data;
        HRESULT hr = com::byteArrayToVector(v.parray, data);
        if (FAILED(hr)) throw Fault(hr, "The byte array cannot be read.");
        bytes_.assign(data.begin(), data.end());
        source_.bytes = bytes_;
        opened_ = true;
        return;
    }
    if (com::Ptr<ISequentialStream> stream = streamOf(v)) {
        fromStream(std::move(stream));
        return;
    }
    throw Fault(E_INVALIDARG, "The input must be a file name, a text, a stream or bytes.");
}

void Input::readFile(const std::string& path) {
    error_.url = path;
    source_.url = path;
    std::string local = path;
    if (local.rfind("file://", 0) == 0) {
        local.erase(0, 7);
        // "file:///C:/dir/x.xml" names a drive path.
        if (local.size() > 2 && local[0] == '/' && local[2] == ':') local.erase(0, 1);
    }
    if (isUrl(local)) {
        error_.errorCode = E_ACCESSDENIED;
        error_.reason = "Only local files can be loaded.";
        return;
    }
    std::ifstream in(win::toNativePath(base::utf8ToUtf16(local)), std::ios::binary);
    if (!in) {
        error_.errorCode = HRESULT_FROM_WIN32(kErrorFileNotFound);
        error_.reason = "The system cannot locate the object specified.";
        return;
    }
    std::ostringstream all;
    all << in.rdbuf();
    bytes_ = std::move(all).str();
    source_.bytes = bytes_;
    opened_ = true;
}

void Input::fromStream(com::Ptr<ISequentialStream> stream) {
    stream_ = std::move(stream);
    // The lambda holds a plain pointer; the reference in stream_ keeps the stream alive while
    // source_ is used. It answers -1 for a failed read and 0 at the end.
    source_.read = [s = stream_.get()](char* buffer, int capacity) -> int {
        uint32_t got = 0;
        HRESULT hr = s->Read(buffer, static_cast<uint32_t>(capacity), &got);
        if (FAILED(hr)) return -1;
        return static_cast<int>(got);
    };
    opened_ = true;
}

}  // namespace xml
