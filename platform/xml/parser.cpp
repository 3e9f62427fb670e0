// One libxml2 parse, in either mode: building a tree (no event sink) or running events into
// a SaxEvents sink. The parser context's SAX table is the default table with these changes:
//   - errors come through the structured callback only (nothing is printed);
//   - an external entity declaration stops the parse (nothing outside the text is read);
//   - the external DTD subset is never loaded (validation is then skipped) and no entity is
//     resolved from outside;
//   - in event mode the content callbacks feed the sink (the default document start still
//     runs, so internal entity declarations have somewhere to live);
//   - a tree that keeps no white-space-only text has its text go through BlankTextFilter.
// Entity references are replaced by their text (libxml2's loop and amplification checks
// stay on), and the network is off.
#include "parser.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <mutex>

#include "libxml_text.h"
#include "whitespace.h"

namespace xml {
namespace {

using detail::str;

void initLibxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

std::string trimmedMessage(const char* m) {
    std::string s = m ? m : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// True when the first bytes open an XML declaration, in UTF-8 (with or without its byte
// order mark) or UTF-16 of either order.
bool opensWithDeclaration(std::string_view head) {
    static constexpr std::string_view kDecl = "<?xml";
    if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
    if (head.substr(0, 5) == kDecl) return true;
    std::string_view h = head;
    if (h.substr(0, 2) == "\xFF\xFE" || h.substr(0, 2) == "\xFE\xFF") h.remove_prefix(2);
    if (h.size() < 10) return false;
    bool le = h[1] == '\0', be = h[0] == '\0';
    if (!le && !be) return false;
    for (size_t i = 0; i < 5; ++i)
        if (h[2 * i + (le ? 0 : 1)] != kDecl[i] || h[2 * i + (le ? 1 : 0)] != '\0') return false;
    return true;
}

class Run final : public SaxPosition {
  public:
    // `dropBlanks`: a tree leaves out the text nodes of white space only (BlankTextFilter).
    Run(const Source& source, SaxEvents* events, bool validate, bool dropBlanks = false)
        : source_(source), events_(events), validate_(validate), dropBlanks_(dropBlanks) {}
    ~Run() {
        if (ctxt_) {
            if (ctxt_->myDoc) xmlFreeDoc(ctxt_->myDoc);
            xmlFreeParserCtxt(ctxt_);
        }
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // False when the parse failed; first() then tells why.
    bool parse();
    const ParseError& first() const { return first_; }
    HRESULT result() const { return result_; }
    bool declared() const { return opensWithDeclaration(head_); }
    xmlDoc* takeDoc() {
        xmlDoc* d = ctxt_->myDoc;
        ctxt_->myDoc = nullptr;
        return d;
    }

    int32_t line() const override { return ctxt_ && ctxt_->input ? ctxt_->input->line : 0; }
    int32_t column() const override { return ctxt_ && ctxt_->input ? ctxt_->input->col : 0; }

  private:
    static Run& of(void* ctx) {
        return *static_cast<Run*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
    }
    bool quiet() const { return stopped_; }
    // Ends the parse for `hr`. From a SAX callback (`halt`) the parser is stopped. From the error
    // callback it is not: libxml2 (2.9.14) reports errors while it still holds pointers into its
    // input, such as a validation error of one attribute while its tree builder goes on to the
    // next attribute's value, and stopping frees that input under it. There the parser only
    // stops calling out and runs on to the end of its input, which it keeps.
    void stop(HRESULT hr, void* ctx, bool halt) {
        stopped_ = true;
        if (SUCCEEDED(result_)) result_ = hr;
        for (xmlParserCtxtPtr c : {ctxt_, static_cast<xmlParserCtxtPtr>(ctx)}) {
            if (!c) continue;
            if (halt)
                xmlStopParser(c);
            else
                c->disableSAX = 1;
        }
    }
    // Runs one sink call unless the parse is over; a failure ends the parse (see stop).
    template <class F>
    void event(void* ctx, F&& call, bool halt = true) {
        if (quiet()) return;
        HRESULT hr = call();
        if (FAILED(hr)) stop(hr, ctx, halt);
    }
    ParseError describe(const xmlError* e) const;
    void fail(const ParseError& pe, void* ctx, bool halt);

    static void onError(void* ctx, xmlErrorPtr e);
    static int onRead(void* context, char* buffer, int len);
    static void onEntityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicId,
                             const xmlChar* systemId, xmlChar* content);
    static void onUnparsedEntityDecl(void* ctx, const xmlChar* name, const xmlChar*, const xmlChar*,
                                     const xmlChar*);
    // The external subset is never loaded. Without it the document cannot be checked, so
    // validation is skipped for a document that names one rather than failing every element.
    static void onExternalSubset(void* ctx, const xmlChar*, const xmlChar* externalId,
                                 const xmlChar* systemId) {
        if (!externalId && !systemId) return;
        of(ctx).validate_ = false;
        static_cast<xmlParserCtxtPtr>(ctx)->validate = 0;
    }
    static xmlParserInputPtr onResolveEntity(void*, const xmlChar*, const xmlChar*) {
        return nullptr;
    }
    void refuseExternal(void* ctx, const xmlChar* name);
    void hookEvents(xmlSAXHandler* sax);
    void hookBlankText(xmlSAXHandler* sax);

    const Source& source_;
    SaxEvents* events_;
    bool validate_;
    bool dropBlanks_;
    BlankTextFilter blanks_;
    xmlParserCtxtPtr ctxt_ = nullptr;
    ParseError first_;
    bool failed_ = false;
    bool stopped_ = false;
    bool readFailed_ = false;
    bool failedAfterRead_ = false;  // the first error came after a read failure, from it
    HRESULT result_ = S_OK;
    std::string head_;
    // The prefixes declared by the open elements that declare any, with their depth.
    struct Declared {
        int32_t depth = 0;
        std::vector<std::string> prefixes;
    };
    std::vector<Declared> prefixes_;
    int32_t depth_ = 0;
    // Reused by every element event, so that an element allocates nothing of its own.
    std::vector<SaxAttribute> attributes_;
    std::vector<std::string> attributeQNames_;
    std::string qName_;
};

ParseError Run::describe(const xmlError* e) const {
    ParseError pe;
    pe.errorCode = parseErrorCode(e->code);
    pe.reason = trimmedMessage(e->message);
    pe.url = source_.url;
    const xmlParserInput* in = ctxt_->input;
    pe.line = e->line > 0 ? e->line : line();
    pe.linepos = e->int2 > 0 ? e->int2 : column();
    if (in && in->base && in->cur) {
        pe.filepos =
            static_cast<int32_t>(in->consumed + static_cast<unsigned long>(in->cur - in->base));
        const xmlChar* from = in->cur;
        while (from > in->base && from[-1] != '\n' && in->cur - from < 200) --from;
        const xmlChar* to = in->cur;
        while (to < in->end && *to != '\n' && *to != '\r' && to - from < 400) ++to;
        pe.srcText.assign(str(from), static_cast<size_t>(to - from));
    }
    return pe;
}

void Run::fail(const ParseError& pe, void* ctx, bool halt) {
    if (!failed_) {
        first_ = pe;
        failedAfterRead_ = readFailed_;
    }
    failed_ = true;
    HRESULT hr = pe.errorCode;
    if (events_) {
        HRESULT answer = events_->fatalError(pe);
        if (FAILED(answer)) hr = answer;
    }
    stop(hr, ctx, halt);
}

void Run::onError(void* ctx, xmlErrorPtr e) {
    Run& r = of(ctx);
    if (r.quiet() || !e) return;
    // A document without a DTD is valid for the platform's parser.
    if (e->code == XML_DTD_NO_DTD) return;
    ParseError pe = r.describe(e);
    if (e->level == XML_ERR_FATAL || (!r.events_ && r.validate_ && e->domain == XML_FROM_VALID)) {
        r.fail(pe, ctx, false);
        return;
    }
    if (!r.events_) return;  // a tree keeps recoverable errors and warnings to itself
    if (e->level == XML_ERR_WARNING) {
        r.event(ctx, [&] { return r.events_->warning(pe); }, false);
    } else {
        r.event(ctx, [&] { return r.events_->error(pe); }, false);
    }
}

int Run::onRead(void* context, char* buffer, int len) {
    Run& r = *static_cast<Run*>(context);
    // libxml2's pull parser expects full reads until the end: short pieces are gathered.
    int n = 0;
    while (n < len) {
        int got = r.source_.read(buffer + n, len - n);
        if (got < 0) {
            r.readFailed_ = true;
            return -1;
        }
        if (got == 0) break;
        n += got;
    }
    if (r.head_.size() < 16) r.head_.append(buffer, static_cast<size_t>(std::min(n, 16)));
    return n;
}

void Run::refuseExternal(void* ctx, const xmlChar* name) {
    ParseError pe;
    pe.errorCode = E_ACCESSDENIED;
    pe.reason =
        std::string("External entities are not allowed: '") + (name ? str(name) : "") + "'.";
    pe.url = source_.url;
    pe.line = line();
    pe.linepos = column();
    fail(pe, ctx, true);
}

void Run::onEntityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicId,
                       const xmlChar* systemId, xmlChar* content) {
    Run& r = of(ctx);
    if (r.quiet()) return;
    if (type == XML_EXTERNAL_GENERAL_PARSED_ENTITY ||
        type == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY || type == XML_EXTERNAL_PARAMETER_ENTITY) {
        r.refuseExternal(ctx, name);
        return;
    }
    xmlSAX2EntityDecl(ctx, name, type, publicId, systemId, content);
}

void Run::onUnparsedEntityDecl(void* ctx, const xmlChar* name, const xmlChar*, const xmlChar*,
                               const xmlChar*) {
    Run& r = of(ctx);
    if (!r.quiet()) r.refuseExternal(ctx, name);
}

std::string_view view(const xmlChar* s) {
    return s ? std::string_view(str(s)) : std::string_view();
}
std::string_view view(const xmlChar* s, int len) {
    return std::string_view(str(s), static_cast<size_t>(len));
}
// The qualified name: the local name itself when there is no prefix, else built in `buffer`.
std::string_view qname(std::string& buffer, const xmlChar* prefix, std::string_view local) {
    if (!prefix) return local;
    buffer.assign(str(prefix)).append(":").append(local);
    return buffer;
}

void Run::hookEvents(xmlSAXHandler* sax) {
    sax->startDocument = [](void* ctx) {
        xmlSAX2StartDocument(ctx);
        Run& r = of(ctx);
        r.event(ctx, [&] { return r.events_->startDocument(); });
    };
    sax->endDocument = [](void* ctx) {
        Run& r = of(ctx);
        r.event(ctx, [&] { return r.events_->endDocument(); });
    };
    sax->startElementNs = [](void* ctx, const xmlChar* local, const xmlChar* prefix,
                             const xmlChar* uri, int nbNamespaces, const xmlChar** namespaces,
                             int nbAttributes, int, const xmlChar** attrs) {
        Run& r = of(ctx);
        ++r.depth_;
        if (nbNamespaces > 0) {
            // Only elements that declare prefixes have a place on the stack.
            Declared& declared = r.prefixes_.emplace_back();
            declared.depth = r.depth_;
            for (int i = 0; i < nbNamespaces; ++i) {
                std::string_view p = view(namespaces[2 * i]), u = view(namespaces[2 * i + 1]);
                declared.prefixes.emplace_back(p);
                r.event(ctx, [&] { return r.events_->startPrefixMapping(p, u); });
            }
        }
        // The list views the parser's own texts; only a prefixed name is put together, in a
        // buffer that keeps its storage from element to element.
        std::vector<SaxAttribute>& list = r.attributes_;
        list.resize(static_cast<size_t>(nbAttributes));
        if (r.attributeQNames_.size() < list.size()) r.attributeQNames_.resize(list.size());
        for (int i = 0; i < nbAttributes; ++i) {
            const xmlChar** a = attrs + 5 * i;
            SaxAttribute& out = list[static_cast<size_t>(i)];
            out.localName = view(a[0]);
            out.qName = qname(r.attributeQNames_[static_cast<size_t>(i)], a[1], out.localName);
            out.uri = view(a[2]);
            out.value = std::string_view(str(a[3]), static_cast<size_t>(a[4] - a[3]));
        }
        const std::string_view name = view(local);
        r.event(ctx, [&] {
            return r.events_->startElement(view(uri), name, qname(r.qName_, prefix, name), list);
        });
    };
    sax->endElementNs = [](void* ctx, const xmlChar* local, const xmlChar* prefix,
                           const xmlChar* uri) {
        Run& r = of(ctx);
        const std::string_view name = view(local);
        r.event(ctx, [&] {
            return r.events_->endElement(view(uri), name, qname(r.qName_, prefix, name));
        });
        const int32_t depth = r.depth_--;
        if (r.prefixes_.empty() || r.prefixes_.back().depth != depth) return;
        std::vector<std::string> declared = std::move(r.prefixes_.back().prefixes);
        r.prefixes_.pop_back();
        for (const std::string& p : declared)
            r.event(ctx, [&] { return r.events_->endPrefixMapping(p); });
    };
    auto characters = [](void* ctx, const xmlChar* ch, int len) {
        Run& r = of(ctx);
        r.event(ctx, [&] { return r.events_->characters(view(ch, len)); });
    };
    sax->characters = characters;
    sax->ignorableWhitespace = characters;
    sax->cdataBlock = characters;
    sax->processingInstruction = [](void* ctx, const xmlChar* target, const xmlChar* data) {
        Run& r = of(ctx);
        r.event(ctx, [&] { return r.events_->processingInstruction(view(target), view(data)); });
    };
    sax->comment = nullptr;
    sax->reference = nullptr;
    sax->startElement = nullptr;
    sax->endElement = nullptr;
}

void Run::hookBlankText(xmlSAXHandler* sax) {
    auto characters = [](void* ctx, const xmlChar* ch, int len) {
        of(ctx).blanks_.characters(static_cast<xmlParserCtxtPtr>(ctx), ch, len);
    };
    // Only the builder's own text calls are stood in for (it uses the one for white space).
    if (sax->characters == xmlSAX2Characters) sax->characters = characters;
    if (sax->ignorableWhitespace == xmlSAX2Characters) sax->ignorableWhitespace = characters;
}

bool Run::parse() {
    initLibxml();
    if (source_.read) {
        ctxt_ =
            xmlCreateIOParserCtxt(nullptr, nullptr, onRead, nullptr, this, XML_CHAR_ENCODING_NONE);
    } else if (!source_.bytes.empty() && source_.bytes.size() < size_t(INT_MAX)) {
        head_ = std::string(source_.bytes.substr(0, 16));
        ctxt_ =
            xmlCreateMemoryParserCtxt(source_.bytes.data(), static_cast<int>(source_.bytes.size()));
    }
    if (!ctxt_) {
        first_.errorCode =
            source_.bytes.empty() ? parseErrorCode(XML_ERR_DOCUMENT_EMPTY) : E_OUTOFMEMORY;
        first_.reason = source_.bytes.empty() ? "XML document must have a top level element."
                                              : "The document cannot be parsed.";
        first_.url = source_.url;
        if (events_) events_->fatalError(first_);
        result_ = first_.errorCode;
        return false;
    }
    int options = XML_PARSE_NONET | XML_PARSE_NOENT;
    if (validate_ && !events_) options |= XML_PARSE_DTDVALID;
    if (source_.fromUnicodeText) {
        xmlSwitchEncoding(ctxt_, XML_CHAR_ENCODING_UTF8);
        options |= XML_PARSE_IGNORE_ENC;
    }
    xmlCtxtUseOptions(ctxt_, options);
    ctxt_->_private = this;
    xmlSAXHandler* sax = ctxt_->sax;
    sax->serror = onError;
    sax->entityDecl = onEntityDecl;
    sax->unparsedEntityDecl = onUnparsedEntityDecl;
    sax->externalSubset = onExternalSubset;
    sax->resolveEntity = onResolveEntity;
    if (events_) hookEvents(sax);
    if (!events_ && dropBlanks_) hookBlankText(sax);

    xmlParseDocument(ctxt_);

    // After an error the parse runs on to the end of its input: a read failure there does not
    // replace the error that ended the document. A read failure before it is its cause (the
    // parser then finds the document empty or cut).
    if (readFailed_ && (!failed_ || failedAfterRead_)) {
        first_.errorCode = E_FAIL;
        first_.reason = "The document could not be read.";
        first_.url = source_.url;
        failed_ = true;
    }
    if (readFailed_ && SUCCEEDED(result_)) result_ = E_FAIL;
    if (!failed_ && !ctxt_->wellFormed && SUCCEEDED(result_)) {
        first_.errorCode = parseErrorCode(ctxt_->errNo);
        first_.reason = "The document is not well formed.";
        first_.url = source_.url;
        failed_ = true;
        result_ = first_.errorCode;
    }
    return !failed_ && SUCCEEDED(result_);
}

}  // namespace

TreePtr parseDocument(const Source& source, const DomSettings& settings, ParseError& error) {
    Run run(source, nullptr, settings.validateOnParse, !settings.preserveWhiteSpace);
    if (!run.parse()) {
        error = run.first();
        return nullptr;
    }
    xmlDoc* doc = run.takeDoc();
    if (!settings.preserveWhiteSpace && !BlankTextFilter::appliesTo(doc)) dropBlankText(doc);
    error = ParseError{};
    return Tree::adopt(doc, run.declared());
}

HRESULT parseEvents(const Source& source, SaxEvents& events,
                    const std::function<void(const SaxPosition*)>& position) {
    Run run(source, &events, false);
    if (position) position(&run);
    run.parse();
    if (position) position(nullptr);
    return run.result();
}

}  // namespace xml
