// The error message set: cursor, fields, records and the document as text.
#include "error_message_set.h"

#include "com/activation.h"
#include "com/com_error.h"
#include "record_fields.h"
#include "win/thread.h"
#include "xml/classes.h"

namespace gaffel {
namespace {

// The empty chain the document holds after a reset.
constexpr char16_t kEmptyChain[] = u"<?xml version='1.0' standalone='no' ?><msgs></msgs>";

// The case numbers are the values of the Text enum, which fail() casts to int. 104 has no case of
// its own and falls to the default, as would any value added to the enum without a text here.
const char* textOf(int resource) {
    switch (resource) {
        case 101:
            return "NULL pointer passed as [out] parameter.";
        case 102:
            return "End of XML data.";
        case 103:
            return "Prior to XML data.";
        default:
            return "Invalid or missing XML data.";
    }
}

// A failed DOM call throws, so this runs inside withDocument. The result can be empty when the
// document has no root element; callers test for that before using it.
com::Ptr<IXMLDOMNode> rootOf(IXMLDOMDocument* doc) {
    com::Ptr<IXMLDOMElement> root;
    com::check(doc->get_documentElement(root.put()));
    return com::Ptr<IXMLDOMNode>(root);
}

}  // namespace

HRESULT CErrorMessageSet::finalConstruct() {
    // A set without a document is still made; its methods then fail with 104.
    CoCreateInstance(xml::CLSID_DOMDocument, nullptr, CLSCTX_SERVER, iidOf<IXMLDOMDocument>(),
                     doc_.putVoid());
    // Field texts must read back as written after the chain has passed through text, blanks
    // included; chains are printed without white space between elements, so nothing else
    // changes.
    if (doc_) doc_->put_preserveWhiteSpace(VARIANT_TRUE);
    // Runs after the white space setting, which has to be in place before anything is parsed. It
    // also gives the document its msgs root, so AddNew works on a set that never had a loadXML.
    reset();
    return S_OK;
}

HRESULT CErrorMessageSet::fail(HRESULT hr, Text text) {
    return com::setError(hr, textOf(int(text)), iidOf<IQzErrorMessageSet>(), classInfo.progId);
}

// Exceptions must not cross a COM interface, so this turns them into an HRESULT plus error info.
// The body's own result passes through untouched, which lets a body return fail(...) directly
// instead of throwing.
template <class Body>
HRESULT CErrorMessageSet::withDocument(Body&& body) {
    try {
        return body();
    } catch (const com::ComError& e) {
        com::Bstr source(classInfo.progId);
        // Keeps the DOM's description but names this interface and class as the source, so the
        // caller sees the error as coming from the set it called.
        SetErrorInfo(0, com::makeErrorInfo(e.description().view(), iidOf<IQzErrorMessageSet>(),
                                           source.view()));
        return e.hr();
    } catch (...) {
        return fail(E_UNEXPECTED, Text::NoData);
    }
}

// Without a document the cursor and flags still go to the empty state, so moves and field calls
// keep answering consistently.
void CErrorMessageSet::reset() {
    if (doc_) {
        VARIANT_BOOL loaded = VARIANT_FALSE;
        doc_->loadXML(com::Bstr(kEmptyChain), &loaded);
    }
    // The old cursor belongs to the tree that loadXML has just replaced; kept, it would let field
    // calls edit a detached record.
    cursor_.reset();
    bof_ = eof_ = true;
}

// The order of the tests decides the answer. An empty set has both flags up and reports "Prior to
// XML data."; the last test catches clear flags without a cursor, as after MoveFirst on a root
// with no children.
HRESULT CErrorMessageSet::checkRecord() {
    if (bof_) return fail(E_FAIL, Text::BeforeStart);
    if (eof_) return fail(E_FAIL, Text::AfterEnd);
    if (!cursor_) return fail(E_FAIL, Text::NoData);
    return S_OK;
}

HRESULT CErrorMessageSet::get_MsgBOF(int32_t* bof) {
    if (!bof) return fail(E_POINTER, Text::NullOut);
    *bof = bof_ ? -1 : 0;
    return S_OK;
}

HRESULT CErrorMessageSet::get_MsgEOF(int32_t* eof) {
    if (!eof) return fail(E_POINTER, Text::NullOut);
    *eof = eof_ ? -1 : 0;
    return S_OK;
}

// The out value is cleared before any check, so a failing call never leaves the caller a stale
// pointer to free. A record that lacks the field is no error: the result stays null with S_OK.
HRESULT CErrorMessageSet::readText(std::u16string_view name, BSTR* out) {
    if (!out) return fail(E_POINTER, Text::NullOut);
    *out = nullptr;
    if (HRESULT hr = checkRecord(); FAILED(hr)) return hr;
    return withDocument([&] {
        com::Ptr<IXMLDOMNode> holder = cursor_;
        // lineNumber is stored inside the fileName element, not beside it, as in
        // <fileName>a.cpp<lineNumber>12</lineNumber></fileName>, so the lookup starts one level
        // deeper.
        if (name == u"lineNumber") holder = childElement(cursor_, u"fileName");
        if (holder) *out = fieldText(holder, name).detach();
        return S_OK;
    });
}

HRESULT CErrorMessageSet::readNumber(std::u16string_view name, int32_t* out) {
    if (!out) return fail(E_POINTER, Text::NullOut);
    *out = 0;
    com::Bstr text;
    HRESULT hr = readText(name, text.out());
    if (SUCCEEDED(hr)) *out = parseNumber(text);
    return hr;
}

HRESULT CErrorMessageSet::writeText(std::u16string_view name, const com::Bstr& text) {
    if (HRESULT hr = checkRecord(); FAILED(hr)) return hr;
    return withDocument([&] {
        writeField(doc_, cursor_, name, text);
        return S_OK;
    });
}

HRESULT CErrorMessageSet::get_description(BSTR* text) {
    return readText(u"description", text);
}
HRESULT CErrorMessageSet::put_description(BSTR text) {
    return writeText(u"description", com::Bstr::copyOf(text));
}
HRESULT CErrorMessageSet::get_fileName(BSTR* text) {
    return readText(u"fileName", text);
}
HRESULT CErrorMessageSet::put_fileName(BSTR text) {
    return writeText(u"fileName", com::Bstr::copyOf(text));
}
HRESULT CErrorMessageSet::get_threadID(BSTR* id) {
    return readText(u"threadID", id);
}
HRESULT CErrorMessageSet::get_lineNumber(int32_t* line) {
    return readNumber(u"lineNumber", line);
}
HRESULT CErrorMessageSet::get_errorCode(int32_t* hr) {
    return readNumber(u"errorCode", hr);
}
// Stored as signed decimal: E_FAIL (0x80004005) is written as -2147467259, which readNumber turns
// back into the same 32 bits.
HRESULT CErrorMessageSet::put_errorCode(int32_t hr) {
    return writeText(u"errorCode", numberText(hr));
}
HRESULT CErrorMessageSet::get_refID(int32_t* id) {
    return readNumber(u"refID", id);
}
HRESULT CErrorMessageSet::put_refID(int32_t id) {
    return writeText(u"refID", numberText(id));
}

// Works whether or not a file name was written first: a missing fileName element is made empty,
// and a later put_fileName places its text ahead of the number.
HRESULT CErrorMessageSet::put_lineNumber(int32_t line) {
    if (HRESULT hr = checkRecord(); FAILED(hr)) return hr;
    return withDocument([&] {
        com::Ptr<IXMLDOMNode> fileName = childElement(cursor_, u"fileName");
        if (!fileName) {
            try {
                fileName = appendElement(doc_, cursor_, u"fileName");
            } catch (const com::ComError&) {
                // Failing to make the element is reported as E_POINTER with the component's own
                // text; caught here, it does not reach withDocument, which would pass on the DOM's
                // code and description.
                return fail(E_POINTER, Text::NoData);
            }
        }
        writeField(doc_, fileName, u"lineNumber", numberText(line));
        return S_OK;
    });
}

HRESULT CErrorMessageSet::get_timeStamp(DATE* when) {
    if (!when) return fail(E_POINTER, Text::NullOut);
    *when = 0;
    com::Bstr text;
    HRESULT hr = readText(u"timeStamp", text.out());
    // A missing or unreadable stamp gives 0 with S_OK, so the HRESULT alone does not tell whether
    // there was a time.
    if (SUCCEEDED(hr)) *when = parseTimeStamp(text);
    return hr;
}

HRESULT CErrorMessageSet::get_xml(BSTR* text) {
    if (!text) return fail(E_POINTER, Text::NullOut);
    *text = nullptr;
    if (!doc_) return fail(E_FAIL, Text::NoData);
    return withDocument([&] {
        // Only the root element is printed, so an XML declaration in the loaded text is not part
        // of the result.
        com::Ptr<IXMLDOMNode> root = rootOf(doc_);
        if (!root) return fail(E_FAIL, Text::NoData);
        com::check(root->get_xml(text));
        return S_OK;
    });
}

// Cursor and flags change only after the DOM calls have succeeded, so a failure keeps the old
// position. step() also uses this to come back in from beyond either end.
HRESULT CErrorMessageSet::moveToEnd(bool first) {
    if (!doc_) return fail(E_FAIL, Text::NoData);
    return withDocument([&] {
        VARIANT_BOOL hasNodes = VARIANT_FALSE;
        com::check(doc_->hasChildNodes(&hasNodes));
        com::Ptr<IXMLDOMNode> root = hasNodes ? rootOf(doc_) : nullptr;
        if (!root) return fail(E_FAIL, Text::BeforeStart);
        com::Ptr<IXMLDOMNode> target;
        com::check(first ? root->get_firstChild(target.put()) : root->get_lastChild(target.put()));
        cursor_ = std::move(target);  // none when the root is empty: fields then fail with 104
        bof_ = eof_ = false;
        return S_OK;
    });
}

HRESULT CErrorMessageSet::MoveFirst() {
    return moveToEnd(true);
}
HRESULT CErrorMessageSet::MoveLast() {
    return moveToEnd(false);
}

HRESULT CErrorMessageSet::MoveNext() {
    return step(true);
}
HRESULT CErrorMessageSet::MovePrevious() {
    return step(false);
}

// With three records, MoveNext from the third sets EOF and drops the cursor; MovePrevious then
// finds "behind" set and lands on the third again through moveToEnd(false). In an empty set both
// flags are up and "ahead" is tested first, so either move fails.
HRESULT CErrorMessageSet::step(bool forward) {
    bool& ahead = forward ? eof_ : bof_;   // set when the cursor ran off in this direction
    bool& behind = forward ? bof_ : eof_;  // set when it ran off the other way
    if (ahead) return fail(E_FAIL, forward ? Text::AfterEnd : Text::BeforeStart);
    if (behind) return moveToEnd(forward);
    if (!cursor_) return fail(E_FAIL, Text::NoData);
    return withDocument([&] {
        com::Ptr<IXMLDOMNode> next;
        com::check(forward ? cursor_->get_nextSibling(next.put())
                           : cursor_->get_previousSibling(next.put()));
        cursor_ = std::move(next);
        // "ahead" is a reference, so this sets eof_ or bof_ itself. Running off the end still
        // answers S_OK; only the next move the same way fails.
        ahead = !cursor_;
        return S_OK;
    });
}

// Appends at the end of the chain wherever the cursor stood and makes the new record current, so
// the put_ calls that follow fill it. Time stamp and thread ID are written here because the
// interface has no setter for them.
HRESULT CErrorMessageSet::AddNew() {
    const com::Bstr stamp = timeStampText();  // the time of the call, before any DOM work
    if (!doc_) return fail(E_FAIL, Text::NoData);
    return withDocument([&] {
        com::Ptr<IXMLDOMNode> root = rootOf(doc_);
        if (!root) return fail(E_FAIL, Text::NoData);
        cursor_ = appendElement(doc_, root, u"msg");
        bof_ = eof_ = false;
        writeField(doc_, cursor_, u"timeStamp", stamp);
        writeField(doc_, cursor_, u"threadID", unsignedText(win::currentThreadId()));
        return S_OK;
    });
}

HRESULT CErrorMessageSet::loadXML(BSTR xmlString) {
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // A parse error can come back as S_FALSE, which FAILED does not catch, so the loaded flag is
    // tested as well. On any failure the previous chain is gone and the set is empty.
    if (!xmlString || !doc_ || FAILED(doc_->loadXML(xmlString, &loaded)) ||
        loaded != VARIANT_TRUE) {
        reset();
        return fail(E_INVALIDARG, Text::NoData);
    }
    // Leaves the first record current, so fields can be read at once. A root without children also
    // succeeds, but with no cursor.
    return MoveFirst();
}

}  // namespace gaffel
