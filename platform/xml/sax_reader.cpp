/*
 * Implements the SAX reader object: a fixed table of features, two handler slots and the parse
 * itself. The slots are read and written under mutex_, and parse copies both into a SaxBridge that
 * lives for that one call, so a handler replaced during a parse takes effect at the next. An
 * atomic flag, separate from the mutex, turns away a second parse while one is running.
 */
#include "sax_reader.h"

#include <string_view>

#include "com_guard.h"
#include "input.h"
#include "sax_bridge.h"

namespace xml {
namespace {

REFIID saxReaderIid() {
    return iidOf<ISAXXMLReader>();
}

struct Feature {
    std::u16string_view name;
    bool value;
};
constexpr Feature kFeatures[] = {
    {u"http://xml.org/sax/features/namespaces", true},
    {u"http://xml.org/sax/features/namespace-prefixes", false},
    {u"http://xml.org/sax/features/external-general-entities", false},
    {u"http://xml.org/sax/features/external-parameter-entities", false},
};

const Feature* feature(const OLECHAR* name) {
    // A string view cannot be built from null, so a null name is treated as unknown. The
    // comparison below is exact, including case.
    if (!name) return nullptr;
    for (const Feature& f : kFeatures)
        if (f.name == name) return &f;
    return nullptr;
}

}  // namespace

HRESULT SaxReader::getFeature(const OLECHAR* name, VARIANT_BOOL* value) {
    if (!value) return E_POINTER;
    const Feature* f = feature(name);
    if (!f) return reportFailure(E_INVALIDARG, "Unknown feature.", saxReaderIid());
    *value = f->value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT SaxReader::putFeature(const OLECHAR* name, VARIANT_BOOL value) {
    const Feature* f = feature(name);
    if (!f) return reportFailure(E_INVALIDARG, "Unknown feature.", saxReaderIid());
    // Setting a feature to the value it already has succeeds: VARIANT_TRUE for namespaces gives
    // S_OK, VARIANT_FALSE gives E_NOTIMPL. Any nonzero value counts as true.
    if ((value != VARIANT_FALSE) != f->value)
        return reportFailure(E_NOTIMPL, "This feature cannot be changed.", saxReaderIid());
    return S_OK;
}

template <class I>
HRESULT SaxReader::handler(com::Ptr<I>& slot, I** out) {
    std::lock_guard lock(mutex_);
    return slot.copyTo(out);
}

template <class I>
HRESULT SaxReader::setHandler(com::Ptr<I>& slot, I* handler) {
    std::lock_guard lock(mutex_);
    slot = handler;
    return S_OK;
}

HRESULT SaxReader::getContentHandler(ISAXContentHandler** h) {
    return handler(content_, h);
}
HRESULT SaxReader::putContentHandler(ISAXContentHandler* h) {
    return setHandler(content_, h);
}
HRESULT SaxReader::getErrorHandler(ISAXErrorHandler** h) {
    return handler(errors_, h);
}
HRESULT SaxReader::putErrorHandler(ISAXErrorHandler* h) {
    return setHandler(errors_, h);
}

HRESULT SaxReader::parse(VARIANT varInput) {
    return guarded(saxReaderIid(), [&] {
        // The exchange tests and claims the reader in one step, so of two threads only one gets
        // through. A handler that calls parse on its own reader is refused as well. The throw
        // comes before `done` exists, so a refused call does not clear the running parse's flag.
        if (parsing_.exchange(true)) throw Fault(E_UNEXPECTED, "The reader is already parsing.");
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag.store(false); }
        } done{parsing_};
        Input input(varInput, Input::Bstr::Text);
        com::Ptr<ISAXContentHandler> content;
        com::Ptr<ISAXErrorHandler> errors;
        {
            // The lock covers just the copying. Handlers run without it, so one may call
            // putContentHandler from inside an event without blocking on the non-recursive mutex.
            std::lock_guard lock(mutex_);
            content = content_;
            errors = errors_;
        }
        SaxBridge bridge(content, errors);
        // The lambda passes the parser's position to the bridge, and so to the locator. `input` is
        // declared outside this call because its source is read throughout the parse.
        return parseEvents(*input.source(), bridge,
                           [&](const SaxPosition* p) { bridge.setPosition(p); });
    });
}

}  // namespace xml
