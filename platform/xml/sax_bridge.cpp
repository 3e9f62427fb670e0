/*
 * Passes the core parser's events on to COM SAX handlers. If the content handler answered for the
 * UTF-8 interface at construction, its events go there; otherwise their strings are converted to
 * UTF-16 and passed as pointer and length. The parser's position reaches a UTF-16 handler, and the
 * error handler, through one shared Locator, while one Attributes object is refilled for each
 * start tag. The handler's HRESULT goes back to the caller, and an event without a handler gives
 * S_OK.
 */
#include "sax_bridge.h"

#include <atomic>

#include "base/text.h"
#include "com/object.h"

namespace xml {
namespace {

// Gives the caller a string of its own, for the events that do not use the kept buffers: prefix
// mappings, processing instructions and error reasons.
std::u16string wide(std::string_view utf8) {
    return base::utf8ToUtf16(utf8);
}
// Counts UTF-16 code units, not characters or UTF-8 bytes: a character outside the basic plane
// takes four bytes in UTF-8 and counts as 2 here.
int32_t length(const std::u16string& s) {
    return static_cast<int32_t>(s.size());
}

// Converts into one of the bridge's buffers, which keep their storage from event to event:
// a handler sees the texts only during its call, so no event needs texts of its own.
const std::u16string& convertInto(std::u16string& buffer, std::string_view utf8) {
    base::utf8ToUtf16(utf8, buffer);
    return buffer;
}

}  // namespace

// Reads through a pointer to the parser's position instead of holding a copy, so a handler that
// got the locator once sees the current line at each later event. With no position set, both
// numbers are 0 and the calls still succeed.
class SaxBridge::Locator : public com::Object<Locator, ISAXLocator> {
  public:
    void set(const SaxPosition* p) { position_.store(p); }
    HRESULT getColumnNumber(int32_t* column) override {
        if (!column) return E_POINTER;
        // One load serves both the test and the call, so a position cleared in between cannot make
        // the second use a null pointer.
        const SaxPosition* p = position_.load();
        *column = p ? p->column() : 0;
        return S_OK;
    }
    HRESULT getLineNumber(int32_t* line) override {
        if (!line) return E_POINTER;
        const SaxPosition* p = position_.load();
        *line = p ? p->line() : 0;
        return S_OK;
    }
    HRESULT getPublicId(const OLECHAR** id) override { return none(id); }
    HRESULT getSystemId(const OLECHAR** id) override { return none(id); }

  protected:
    ~Locator() = default;

  private:
    // Answers for both identifiers: success with a null string, so a caller has to test the
    // pointer before reading it.
    static HRESULT none(const OLECHAR** id) {
        if (!id) return E_POINTER;
        *id = nullptr;
        return S_OK;
    }
    std::atomic<const SaxPosition*> position_{nullptr};
};

// Holds UTF-16 copies of one element's attributes. The pointers it hands out lead into its own
// strings, which the next assign may overwrite or move.
class SaxBridge::Attributes : public com::Object<Attributes, ISAXAttributes> {
  public:
    // Items beyond the current count stay allocated for the next element's attributes.
    void assign(const std::vector<SaxAttribute>& list) {
        // The vector grows but does not shrink. After an element with 3 attributes, one with 1
        // leaves three items in place and sets count_ to 1; the checks against count_ keep the two
        // stale items out of reach.
        if (items_.size() < list.size()) items_.resize(list.size());
        count_ = list.size();
        for (size_t i = 0; i < count_; ++i) {
            const SaxAttribute& a = list[i];
            Item& item = items_[i];
            convertInto(item.uri, a.uri);
            convertInto(item.local, a.localName);
            convertInto(item.qName, a.qName);
            convertInto(item.value, a.value);
        }
    }

    HRESULT getLength(int32_t* n) override {
        if (!n) return E_POINTER;
        *n = static_cast<int32_t>(count_);
        return S_OK;
    }
    HRESULT getURI(int32_t i, const OLECHAR** s, int32_t* n) override {
        return field(i, &Item::uri, s, n);
    }
    HRESULT getLocalName(int32_t i, const OLECHAR** s, int32_t* n) override {
        return field(i, &Item::local, s, n);
    }
    HRESULT getQName(int32_t i, const OLECHAR** s, int32_t* n) override {
        return field(i, &Item::qName, s, n);
    }
    // Stops at the first failure. A bad index fails before anything is written, but a null among
    // the later arguments fails after the earlier pairs have been set.
    HRESULT getName(int32_t i, const OLECHAR** uri, int32_t* uriLength, const OLECHAR** local,
                    int32_t* localLength, const OLECHAR** qName, int32_t* qNameLength) override {
        HRESULT hr = field(i, &Item::uri, uri, uriLength);
        if (SUCCEEDED(hr)) hr = field(i, &Item::local, local, localLength);
        if (SUCCEEDED(hr)) hr = field(i, &Item::qName, qName, qNameLength);
        return hr;
    }
    HRESULT getIndexFromName(const OLECHAR* uri, int32_t uriLength, const OLECHAR* local,
                             int32_t localLength, int32_t* index) override {
        // Both parts have to match: the same local name under another URI is a different
        // attribute.
        return find(index, [&](const Item& it) {
            return it.uri == view(uri, uriLength) && it.local == view(local, localLength);
        });
    }
    HRESULT getIndexFromQName(const OLECHAR* qName, int32_t qNameLength, int32_t* index) override {
        return find(index, [&](const Item& it) { return it.qName == view(qName, qNameLength); });
    }
    // Looks at no declared type: any attribute in range is CDATA. The 5 is the length of kCData
    // and has to change with it.
    HRESULT getType(int32_t i, const OLECHAR** type, int32_t* n) override {
        if (!type || !n) return E_POINTER;
        if (i < 0 || size_t(i) >= count_) return E_INVALIDARG;
        *type = kCData;
        *n = 5;
        return S_OK;
    }
    HRESULT getValue(int32_t i, const OLECHAR** s, int32_t* n) override {
        return field(i, &Item::value, s, n);
    }
    HRESULT getValueFromName(const OLECHAR* uri, int32_t uriLength, const OLECHAR* local,
                             int32_t localLength, const OLECHAR** value,
                             int32_t* valueLength) override {
        int32_t i = -1;
        // A name that is not found returns find's E_INVALIDARG, and value and valueLength stay
        // untouched.
        HRESULT hr = getIndexFromName(uri, uriLength, local, localLength, &i);
        return FAILED(hr) ? hr : getValue(i, value, valueLength);
    }
    HRESULT getValueFromQName(const OLECHAR* qName, int32_t qNameLength, const OLECHAR** value,
                              int32_t* valueLength) override {
        int32_t i = -1;
        HRESULT hr = getIndexFromQName(qName, qNameLength, &i);
        return FAILED(hr) ? hr : getValue(i, value, valueLength);
    }

  protected:
    ~Attributes() = default;

  private:
    struct Item {
        std::u16string uri, local, qName, value;
    };
    static constexpr const OLECHAR* kCData = u"CDATA";

    // A null pointer, or a length of zero or less, becomes the empty view, so a null URI matches
    // attributes stored with an empty one.
    static std::u16string_view view(const OLECHAR* s, int32_t n) {
        return s && n > 0 ? std::u16string_view(s, size_t(n)) : std::u16string_view();
    }
    // The getters share this and name the wanted string by a pointer to member. Indexes run from 0
    // to count_ - 1, so an element without attributes refuses them all. On failure neither output
    // is written.
    HRESULT field(int32_t i, std::u16string Item::*member, const OLECHAR** s, int32_t* n) {
        if (!s || !n) return E_POINTER;
        if (i < 0 || size_t(i) >= count_) return E_INVALIDARG;
        const std::u16string& text = items_[size_t(i)].*member;
        *s = text.c_str();
        *n = length(text);
        return S_OK;
    }
    // Searches from the front, so the first match wins. A miss gives both an index of -1 and
    // E_INVALIDARG.
    template <class Match>
    HRESULT find(int32_t* index, Match&& match) {
        if (!index) return E_POINTER;
        for (size_t i = 0; i < count_; ++i) {
            if (match(items_[i])) {
                *index = static_cast<int32_t>(i);
                return S_OK;
            }
        }
        *index = -1;
        return E_INVALIDARG;
    }

    std::vector<Item> items_;
    size_t count_ = 0;
};

SaxBridge::SaxBridge(com::Ptr<ISAXContentHandler> content, com::Ptr<ISAXErrorHandler> errors)
    : content_(std::move(content)),
      errors_(std::move(errors)),
      locator_(com::make<Locator>()),
      attributes_(com::make<Attributes>()) {
    // Asked once, so the route stays the same for the bridge's lifetime. utf8_ is set only when
    // content_ is, which lets the events test utf8_ first.
    if (content_ &&
        FAILED(content_->QueryInterface(iidOf<ISAXUtf8ContentHandler>(), utf8_.putVoid())))
        utf8_.reset();
}

// Defined here because the header only declares Locator and Attributes: the pointers to them are
// destroyed where both types are complete.
SaxBridge::~SaxBridge() = default;

// The locator keeps the bare pointer, and a handler holding a reference can outlive the bridge, so
// null has to be set before the position object goes away.
void SaxBridge::setPosition(const SaxPosition* position) {
    locator_->set(position);
}

HRESULT SaxBridge::startDocument() {
    if (utf8_) return utf8_->startDocumentUtf8();
    if (!content_) return S_OK;
    // The locator comes before startDocument so that the handler has it from its first event on.
    // If the handler refuses it, startDocument is not called. The UTF-8 route gets no locator.
    HRESULT hr = content_->putDocumentLocator(locator_.get());
    return FAILED(hr) ? hr : content_->startDocument();
}

HRESULT SaxBridge::endDocument() {
    if (utf8_) return utf8_->endDocumentUtf8();
    return content_ ? content_->endDocument() : S_OK;
}

HRESULT SaxBridge::startPrefixMapping(std::string_view prefix, std::string_view uri) {
    // A handler on the UTF-8 route is not told of prefix mappings; for it the event ends here as a
    // success.
    if (!content_ || utf8_) return S_OK;
    std::u16string p = wide(prefix), u = wide(uri);
    return content_->startPrefixMapping(p.c_str(), length(p), u.c_str(), length(u));
}

HRESULT SaxBridge::endPrefixMapping(std::string_view prefix) {
    if (!content_ || utf8_) return S_OK;
    std::u16string p = wide(prefix);
    return content_->endPrefixMapping(p.c_str(), length(p));
}

HRESULT SaxBridge::startElement(std::string_view uri, std::string_view localName,
                                std::string_view qName,
                                const std::vector<SaxAttribute>& attributes) {
    if (utf8_) return utf8_->startElementUtf8(uri, localName, qName, attributes);
    if (!content_) return S_OK;
    // Each name needs a buffer of its own, since all three references are in use at the call. One
    // shared buffer would show the last name three times.
    const std::u16string& u = convertInto(uri_, uri);
    const std::u16string& l = convertInto(localName_, localName);
    const std::u16string& q = convertInto(qName_, qName);
    attributes_->assign(attributes);
    return content_->startElement(u.c_str(), length(u), l.c_str(), length(l), q.c_str(), length(q),
                                  attributes_.get());
}

HRESULT SaxBridge::endElement(std::string_view uri, std::string_view localName,
                              std::string_view qName) {
    if (utf8_) return utf8_->endElementUtf8(uri, localName, qName);
    if (!content_) return S_OK;
    // Overwrites the buffers startElement used, so pointers a handler kept from the start tag no
    // longer show that tag's names.
    const std::u16string& u = convertInto(uri_, uri);
    const std::u16string& l = convertInto(localName_, localName);
    const std::u16string& q = convertInto(qName_, qName);
    return content_->endElement(u.c_str(), length(u), l.c_str(), length(l), q.c_str(), length(q));
}

HRESULT SaxBridge::characters(std::string_view text) {
    if (utf8_) return utf8_->charactersUtf8(text);
    if (!content_) return S_OK;
    const std::u16string& t = convertInto(text_, text);
    return content_->characters(t.c_str(), length(t));
}

HRESULT SaxBridge::processingInstruction(std::string_view target, std::string_view data) {
    // Dropped on the UTF-8 route, like the prefix mappings.
    if (!content_ || utf8_) return S_OK;
    std::u16string t = wide(target), d = wide(data);
    return content_->processingInstruction(t.c_str(), length(t), d.c_str(), length(d));
}

HRESULT SaxBridge::error(const ParseError& e) {
    // The converted reason is a temporary that lives until the end of the full expression, so its
    // pointer holds for the whole call but not after it.
    return errors_ ? errors_->error(locator_.get(), wide(e.reason).c_str(), e.errorCode) : S_OK;
}

// Without an error handler even a fatal error answers S_OK, so this result alone does not tell the
// caller that the document is broken.
HRESULT SaxBridge::fatalError(const ParseError& e) {
    return errors_ ? errors_->fatalError(locator_.get(), wide(e.reason).c_str(), e.errorCode)
                   : S_OK;
}

HRESULT SaxBridge::warning(const ParseError& e) {
    return errors_ ? errors_->ignorableWarning(locator_.get(), wide(e.reason).c_str(), e.errorCode)
                   : S_OK;
}

}  // namespace xml
