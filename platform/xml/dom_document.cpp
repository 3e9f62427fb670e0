/*
 * Implements the document object around one replaceable tree. Loading reads the source into an
 * Input, parses it to the end before returning, and then swaps in the new tree together with its
 * parse error. The other methods pick up the current tree by pointer and work on that, so a load
 * running at the same time does not pull it away from them. The object's own mutex covers only
 * short copies and swaps; parsing, serializing and output happen outside it.
 */
#include "dom_document.h"

#include <fstream>

#include "base/text.h"
#include "com/bstr.h"
#include "input.h"
#include "serialize.h"
#include "win/install_root.h"

namespace xml {
namespace {

constexpr uint32_t kErrorAccessDenied = 5;

REFIID iid() {
    return iidOf<IXMLDOMDocument>();
}

// Replaces the file's contents. The flush pushes buffered bytes out while a failure can still be
// seen, and a failed open, write or flush is reported as the same access-denied HRESULT,
// 0x80070005.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(win::toNativePath(base::utf8ToUtf16(path)), std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out || !out.flush())
        throw Fault(HRESULT_FROM_WIN32(kErrorAccessDenied),
                    "The file '" + path + "' cannot be written.");
}

}  // namespace

// Returns a copy of the pointer, so the caller keeps its tree after the lock is released even if a
// load replaces tree_.
TreePtr DocumentObject::tree() {
    std::lock_guard lock(mutex_);
    return tree_;
}

Node DocumentObject::target() {
    return tree()->document();
}

HRESULT DocumentObject::get_documentElement(IXMLDOMElement** element) {
    return call([&](const Node& doc) {
        requireOut(element);
        // wrapNodeAs clears the result itself and answers S_FALSE when it is given no node.
        return wrapNodeAs(doc.tree()->documentElement(), element);
    });
}

HRESULT DocumentObject::createElement(BSTR tagName, IXMLDOMElement** element) {
    return call([&](const Node& doc) {
        // The result is cleared here because a throw while making the node would skip wrapNodeAs,
        // which otherwise does it.
        requireOut(element);
        *element = nullptr;
        return wrapNodeAs(doc.tree()->createElement(com::bstrToUtf8(tagName)), element);
    });
}

HRESULT DocumentObject::createTextNode(BSTR data, IXMLDOMText** text) {
    return call([&](const Node& doc) {
        requireOut(text);
        *text = nullptr;
        return wrapNodeAs(doc.tree()->createText(com::bstrToUtf8(data)), text);
    });
}

HRESULT DocumentObject::getElementsByTagName(BSTR tagName, IXMLDOMNodeList** resultList) {
    return call([&](const Node& doc) { return dom::elementsByTagName(doc, tagName, resultList); });
}

// Shared end of load and loadXML. A failed parse is not an error HRESULT: it gives S_FALSE and
// VARIANT_FALSE, with the reason kept for get_parseError.
HRESULT DocumentObject::finishLoad(const Input& input, VARIANT_BOOL* isSuccessful) {
    DomSettings settings;
    {
        // The settings are copied so that the parse runs without the lock; changing a flag
        // meanwhile affects only later loads.
        std::lock_guard lock(mutex_);
        settings.validateOnParse = validateOnParse_;
        settings.preserveWhiteSpace = preserveWhiteSpace_;
    }
    // Starts from the reason the source could not be opened, which stands when there is nothing to
    // parse.
    ParseError error = input.openError();
    TreePtr loaded = input.source() ? parseDocument(*input.source(), settings, error) : nullptr;
    // Tree and error change under one lock, so they belong to the same load. When two loads
    // overlap, the last to get here wins.
    std::lock_guard lock(mutex_);
    tree_ = loaded ? loaded : Tree::empty();
    lastError_ = loaded ? ParseError{} : error;
    *isSuccessful = loaded ? VARIANT_TRUE : VARIANT_FALSE;
    return loaded ? S_OK : S_FALSE;
}

HRESULT DocumentObject::load(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) {
    return guarded(iid(), [&] {
        requireOut(isSuccessful);
        *isSuccessful = VARIANT_FALSE;
        // A string here names a file, whereas loadXML takes it as the document itself. If reading
        // the source throws, finishLoad is not reached and the previous tree and parse error stay.
        Input input(xmlSource, Input::Bstr::Path);
        return finishLoad(input, isSuccessful);
    });
}

HRESULT DocumentObject::loadXML(BSTR bstrXML, VARIANT_BOOL* isSuccessful) {
    return guarded(iid(), [&] {
        requireOut(isSuccessful);
        *isSuccessful = VARIANT_FALSE;
        Input input(bstrXML);
        return finishLoad(input, isSuccessful);
    });
}

HRESULT DocumentObject::save(VARIANT destination) {
    return guarded(iid(), [&] {
        TreePtr t = tree();
        std::string bytes;
        {
            // The tree is locked only while it is turned into bytes, so a slow file or stream does
            // not hold up its other users.
            std::lock_guard lock(t->mutex());
            bytes = documentBytes(*t);
        }
        // Script callers may pass a variant by reference; one such level is unwrapped.
        const VARIANT& d = destination.vt == (VT_BYREF | VT_VARIANT) && destination.pvarVal
                               ? *destination.pvarVal
                               : destination;
        if (d.vt == VT_BSTR) {
            writeFile(com::bstrToUtf8(d.bstrVal), bytes);
        } else if (com::Ptr<ISequentialStream> stream = streamOf(d)) {
            writeAll(stream.get(), bytes);
        } else {
            throw Fault(E_INVALIDARG, "The destination must be a file name or a stream.");
        }
        return S_OK;
    });
}

HRESULT DocumentObject::get_parseError(IXMLDOMParseError** errorObj) {
    return guarded(iid(), [&] {
        requireOut(errorObj);
        *errorObj = nullptr;
        ParseError copy;
        {
            // Only the copy is made under the lock; the error object is built from it afterwards.
            std::lock_guard lock(mutex_);
            copy = lastError_;
        }
        return makeParseError(copy, errorObj);
    });
}

HRESULT DocumentObject::flag(bool DocumentObject::*member, VARIANT_BOOL* out) {
    if (!out) return E_POINTER;
    std::lock_guard lock(mutex_);
    *out = this->*member ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Any nonzero value counts as true, so storing 1 reads back as VARIANT_TRUE, which is -1.
HRESULT DocumentObject::setFlag(bool DocumentObject::*member, VARIANT_BOOL value) {
    std::lock_guard lock(mutex_);
    this->*member = value != VARIANT_FALSE;
    return S_OK;
}

HRESULT DocumentObject::get_async(VARIANT_BOOL* v) {
    return flag(&DocumentObject::async_, v);
}
HRESULT DocumentObject::put_async(VARIANT_BOOL v) {
    return setFlag(&DocumentObject::async_, v);
}
HRESULT DocumentObject::get_validateOnParse(VARIANT_BOOL* v) {
    return flag(&DocumentObject::validateOnParse_, v);
}
HRESULT DocumentObject::put_validateOnParse(VARIANT_BOOL v) {
    return setFlag(&DocumentObject::validateOnParse_, v);
}
HRESULT DocumentObject::get_preserveWhiteSpace(VARIANT_BOOL* v) {
    return flag(&DocumentObject::preserveWhiteSpace_, v);
}
HRESULT DocumentObject::put_preserveWhiteSpace(VARIANT_BOOL v) {
    return setFlag(&DocumentObject::preserveWhiteSpace_, v);
}

}  // namespace xml
