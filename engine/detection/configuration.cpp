// The detection configuration, its criteria, and the reading of the detect configuration.
#include "configuration.h"

#include <cctype>
#include <limits>

#include "com/bstr.h"
#include "com/com_error.h"
#include "detection/scryden.h"
#include "detection_texts.h"
#include "pyxel_globals.h"

namespace detection {
namespace {

// Turns the detect and data-link XML into the settings a detection asks for. The CConfiguration
// constructor loads both texts and hands the protocol name to its base; type, timeouts and
// criteria are looked up at the first request and then cached, with "-1", -1, an empty vector and
// 0 meaning not read yet. Each criterion is cut out as XML text and parsed again as a document of
// its own. Order matters: the protocol must be set before the first GetTimeout, and GetType must
// have run before GetCriteria can parse on demand.
constexpr std::string_view kTypes[3] = {"DeviceAddress", "ECMIdentification", "All"};

// The result is also the slot in timeouts_, so the order of kTypes fixes which timeout a type
// gets: "All" is slot 2. The match is exact and case sensitive; -1 leaves the choice of error to
// the caller.
int typeIndex(std::string_view type) {
    for (int i = 0; i < 3; ++i)
        if (type == kTypes[i]) return i;
    return -1;
}

// A macro, so that __LINE__ is taken in the traced method.
#define TRACE(signature) CKernelServices::Trace(signature, __FILE__, __LINE__)

// The line is passed in because __LINE__ here would be the same for every error. Callers use the
// checked value straight after this call, so they rely on LogAndRaiseText never returning.
[[noreturn]] void invalid(CKernelServices& services, std::string_view text, int32_t line) {
    services.LogAndRaiseText(__FILE__, line, E_INVALIDARG, iidOf<IQzScryden>(), text);
}

std::string xmlOf(IXMLDOMNode* node) {
    com::Bstr text;
    com::check(node->get_xml(text.out()));
    return text.ansi();
}

}  // namespace

bool readDecimal(std::string_view text, int32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10 + (text[i] - '0');
        // Stopping just past 2147483648 keeps the 64-bit sum from overflowing on a long digit
        // string, yet lets -2147483648 through. 99999999999 stops here and is clamped to
        // 2147483647.
        if (number > int64_t(std::numeric_limits<int32_t>::max()) + 1) break;
    }
    if (negative) number = -number;
    if (number > std::numeric_limits<int32_t>::max()) number = std::numeric_limits<int32_t>::max();
    if (number < std::numeric_limits<int32_t>::min()) number = std::numeric_limits<int32_t>::min();
    // "abc", "-0", "00" and the empty text all end as 0 and are refused, with value left
    // untouched; "12abc" gives 12.
    if (number == 0 && text != "0") return false;
    value = int32_t(number);
    return true;
}

CCriteria::CCriteria(std::string_view xml) {
    TRACE("CCriteria::CCriteria(BSTR xmlCriteria)");
    com::Ptr<IXMLDOMDocument> document = LoadXmlString(xml);
    InitializeMembers(document.get());
    SetAddresses(document.get());
}

void CCriteria::InitializeMembers(IXMLDOMDocument* document) {
    TRACE("void CCriteria::InitializeMembers(IXMLDOMDocument* pDoc)");
    com::Ptr<IXMLDOMNodeList> products = elementsByTagName(document, "ProductIdentifier");
    if (lengthOf(products) != 1) invalid(services_, text::kInvalidProductIdentifier, __LINE__);
    productIdentifier_ = attributeText(itemOf(products, 0).get(), "value");
}

void CCriteria::SetAddresses(IXMLDOMDocument* document) {
    TRACE("void CCriteria::SetAddresses(IXMLDOMDocument* pDoc)");
    com::Ptr<IXMLDOMNodeList> addresses;
    int32_t count = 0;
    // Only the look-up is guarded: an Address element that is there but unreadable raises in the
    // loop below and fails the construction of the criterion.
    try {
        addresses = elementsByTagName(document, "Address");
        count = lengthOf(addresses);
    } catch (const com::ComError&) {
        return;  // no addresses to look up: the criterion has none
    }
    for (int32_t i = 0; i < count; ++i) {
        int32_t address = 0;
        if (!readDecimal(nodeText(itemOf(addresses, i).get()), address))
            invalid(services_, text::kInvalidAddress, __LINE__);
        addresses_.push_back(address);
    }
}

int32_t CCriteria::GetAddress(int32_t index) {
    TRACE("long CCriteria::GetAddress(long index)");
    if (index < 0 || index >= GetAddressCount()) invalid(services_, text::kNoAddress, __LINE__);
    return addresses_[std::size_t(index)];
}

CDetectionCriteria::CDetectionCriteria(std::string_view detectConfiguration)
    : detectConfiguration_(detectConfiguration) {
    TRACE("CDetectionCriteria::CDetectionCriteria(BSTR xmlDetectConfiguration)");
    detectDocument_ = LoadXmlString(detectConfiguration);
}

CDetectionCriteria::~CDetectionCriteria() = default;

const std::string& CDetectionCriteria::GetType() {
    TRACE("const std::string& CDetectionCriteria::GetType()");
    // The text of a single Type element is kept as found, even when it is not in kTypes;
    // GetTimeout refuses such a name.
    if (type_ == "-1") {
        com::Ptr<IXMLDOMNodeList> types = elementsByTagName(detectDocument_.get(), "Type");
        const int32_t count = lengthOf(types);
        if (count > 1) invalid(services_, text::kInvalidDetectionType, __LINE__);
        type_ = count == 0 ? std::string(kTypes[0]) : nodeText(itemOf(types, 0).get());
    }
    return type_;
}

int32_t CDetectionCriteria::GetTimeout(std::string_view type) {
    TRACE("long CDetectionCriteria::GetTimeout(const std::string& type)");
    // Slot 0 alone marks the timeouts as read. Defaults go in first, so Timeout elements replace
    // just the slots they name: J1939 with one element of type "All" and text 90000 gives 1250,
    // 30000, 90000. With another protocol and no "DeviceAddress" element, slot 0 stays -1 and the
    // next call reads the XML again.
    if (timeouts_[0] == -1) {
        if (protocol_ == "J1939") {
            timeouts_[0] = 1250, timeouts_[1] = 30000, timeouts_[2] = 60000;
        } else if (protocol_ == "J1708") {
            timeouts_[0] = 9000, timeouts_[1] = 15000, timeouts_[2] = 15000;
        }
        SetTimeouts();
    }
    const int index = typeIndex(type);
    if (index < 0) invalid(services_, text::kInvalidInput, __LINE__);
    return timeouts_[index];
}

void CDetectionCriteria::SetTimeouts() {
    TRACE("void CDetectionCriteria::SetTimeouts()");
    com::Ptr<IXMLDOMNodeList> elements = elementsByTagName(detectDocument_.get(), "Timeout");
    const int32_t count = lengthOf(elements);
    if (count > 3) invalid(services_, text::kInvalidTimeout, __LINE__);
    for (int32_t i = 0; i < count; ++i) {
        com::Ptr<IXMLDOMNode> element = itemOf(elements, i);
        int32_t value = 0;
        if (!readDecimal(nodeText(element.get()), value))
            invalid(services_, text::kInvalidTimeout, __LINE__);
        const int index = typeIndex(attributeText(element.get(), "type"));
        if (index < 0) invalid(services_, text::kInvalidTimeout, __LINE__);
        // Two elements of the same type are accepted; the later one wins.
        timeouts_[index] = value;
    }
}

int32_t CDetectionCriteria::GetCriteriaCount() {
    TRACE("long CDetectionCriteria::GetCriteriaCount()");
    // Parsed criteria, including those from AddCriteria, take precedence over the detect text.
    // Counting its elements parses none of them, so the result can be above 0 while criteria_ is
    // still empty.
    if (!criteria_.empty()) return int32_t(criteria_.size());
    if (criteriaElementCount_ != 0) return criteriaElementCount_;
    criteriaElementCount_ = lengthOf(elementsByTagName(detectDocument_.get(), "Criteria"));
    return criteriaElementCount_;
}

CCriteria& CDetectionCriteria::GetCriteria(int32_t index) {
    TRACE("CCriteria& CDetectionCriteria::GetCriteria(long index)");
    // type_ is compared as it stands, without a look-up: while it is "-1" nothing is parsed here.
    if (criteria_.empty() && type_ == kTypes[1]) AddCriteria(detectConfiguration_);
    if (index < 0 || std::size_t(index) >= criteria_.size())
        invalid(services_, text::kNoCriteria, __LINE__);
    return *criteria_[std::size_t(index)];
}

void CDetectionCriteria::AddCriteria(std::string_view xml) {
    TRACE("void CDetectionCriteria::AddCriteria(BSTR xml)");
    com::Ptr<IXMLDOMDocument> document = LoadXmlString(xml);
    com::Ptr<IXMLDOMNodeList> elements = elementsByTagName(document.get(), "Criteria");
    const int32_t count = lengthOf(elements);
    if (count == 0) invalid(services_, text::kNoDetectionCriteria, __LINE__);
    // Appends, so a second call adds to the earlier criteria. Passing the element's own XML
    // confines CCriteria's search for ProductIdentifier and Address to that element.
    for (int32_t i = 0; i < count; ++i)
        criteria_.push_back(std::make_unique<CCriteria>(xmlOf(itemOf(elements, i).get())));
}

CConfiguration::CConfiguration(IUnknown* dataSource, std::string_view dataLinkConfiguration,
                               std::string_view sessionConfiguration,
                               std::string_view detectConfiguration)
    : CDetectionCriteria(detectConfiguration),
      dataSource_(dataSource),
      sessionConfiguration_(sessionConfiguration),
      dataLinkConfiguration_(dataLinkConfiguration) {
    com::Ptr<IXMLDOMDocument> dataLink = LoadXmlString(dataLinkConfiguration);
    com::Ptr<IXMLDOMNodeList> protocols = elementsByTagName(dataLink.get(), "protocol");
    if (lengthOf(protocols) == 0) throw com::ComError(E_POINTER);
    com::Ptr<IXMLDOMNode> network;
    // The result code is not looked at; a missing child shows as a null network.
    itemOf(protocols, 0)->get_firstChild(network.put());
    if (!network) throw com::ComError(E_POINTER);
    com::Bstr name;
    com::check(network->get_nodeName(name.out()));
    protocol_ = name.ansi();
    // The base has a private protocol_ of its own, which GetTimeout reads. Without this copy it
    // would stay empty and the J1939 and J1708 defaults would not be chosen.
    SetProtocol(protocol_);
}

int32_t CConfiguration::AddRef() {
    TRACE("long CConfiguration::AddRef()");
    return references_.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t CConfiguration::Release() {
    TRACE("long CConfiguration::Release()");
    // The acquire-release order makes what other threads wrote before their Release visible to the
    // one that deletes. The count is kept in a local because no member may be read after the
    // delete.
    const int32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left <= 0) delete this;
    return left;
}

}  // namespace detection
