// The process-wide product cache of module detection.
#include "product_cache.h"

#include <algorithm>
#include <mutex>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/git.h"
#include "parameter_names.h"
#include "pyxel_globals.h"

namespace detection {
namespace {

// The process-wide cache, its holders, and the lock over both and the table fills.
struct CacheState {
    // Not recursive: code that runs while it is held, such as the table fills, must not call
    // Acquire, Release or another table getter.
    std::mutex lock;
    CProductCache* cache = nullptr;
    // Outstanding Acquire calls; the Release that brings it to zero drops the cache.
    int32_t count = 0;
};

CacheState& state() {
    static CacheState* s = new CacheState;  // outlives every static object
    return *s;
}

int32_t countOf(IQzCollection* items) {
    int32_t count = 0;
    com::check(items->get_Count(&count));
    return count;
}

com::Variant itemAt(IQzCollection* items, int32_t index) {
    com::Variant item;
    com::check(items->get_Item(com::Variant(index).get(), item.out()));
    return item;
}

// The item as interface I: E_NOINTERFACE leaves a null record, which the next call on it
// raises as E_POINTER; any other failure is raised.
template <class I>
com::Ptr<I> recordAt(IQzCollection* items, int32_t index) {
    const com::Variant item = itemAt(items, index);
    // Both variant types keep their pointer in the same place of the union. The pointer is
    // borrowed from item, which must stay alive until the query has added its own reference.
    IUnknown* unknown = (item.vt() == VT_DISPATCH || item.vt() == VT_UNKNOWN)
                            ? static_cast<IUnknown*>(item.get().punkVal)
                            : nullptr;
    if (!unknown) throw com::ComError(E_POINTER);
    com::Ptr<I> record;
    const HRESULT hr = unknown->QueryInterface(iidOf<I>(), record.putVoid());
    if (hr == E_NOINTERFACE || !record) throw com::ComError(E_POINTER);
    com::check(hr);
    return record;
}

// Items that are not strings are converted, so an integer item 36 becomes "36"; one that cannot be
// converted raises.
std::string textOf(const com::Variant& item) {
    if (item.vt() == VT_BSTR) return com::bstrToAnsi(item.get().bstrVal);
    com::Variant text;
    com::check(VariantChangeType(text.out(), &item.get(), 0, VT_BSTR));
    return com::bstrToAnsi(text.get().bstrVal);
}

// Whether a metadata call that may well find nothing succeeded. A miss is an answer here, not
// an error: the record the component left on the thread is dropped, so that a later failure's
// chain does not begin with it.
bool foundInMetadata(HRESULT hr) {
    if (SUCCEEDED(hr)) return true;
    SetErrorInfo(0, nullptr);
    return false;
}

// Runs one string property getter, raises its failure and frees the BSTR through its holder.
// Callers pass a lambda because each property is a different interface method.
template <class Getter>
std::string bstrProperty(Getter&& get) {
    com::Bstr text;
    com::check(get(text.out()));
    return text.ansi();
}

// Keeps the metadata's order and any empty items; FindProductByEcmId relies on both.
std::vector<std::string> ecmIdentifiersOf(IQzProductInfo* product) {
    com::Ptr<IQzCollection> ids;
    com::check(product->get_SupportedECM_IDs(ids.put()));
    if (!ids) throw com::ComError(E_POINTER);
    std::vector<std::string> out;
    for (int32_t i = 0, n = countOf(ids); i < n; ++i) out.push_back(textOf(itemAt(ids, i)));
    return out;
}

// Copies one product's data out of its COM object, so the result can be kept and used on any
// thread. Apart from the default phase, a property that cannot be read raises and no partial
// summary is returned.
ProductSummary summaryOf(IQzProductInfo* product) {
    if (!product) throw com::ComError(E_POINTER);
    ProductSummary out;
    out.productIdentifier = bstrProperty([&](BSTR* t) { return product->get_ProductID(t); });
    out.ecmIdentifiers = ecmIdentifiersOf(product);
    QzWendLevelEnum level{};
    com::check(product->get_WendLevel(&level));
    out.wendLevel = level;
    out.applicationGroup = bstrProperty([&](BSTR* t) { return product->get_ApplicationGroup(t); });
    out.bootGroup = bstrProperty([&](BSTR* t) { return product->get_BootGroup(t); });
    QzPhaseClassEnum phaseClass{};
    com::check(product->get_PhaseClass(&phaseClass));
    out.phaseClassName = PhaseClassToName(phaseClass);
    com::Ptr<IQzCollection> applications;
    com::check(product->GetSupportedApplicationIDs(applications.put()));
    if (!applications) throw com::ComError(E_POINTER);
    for (int32_t i = 0, n = countOf(applications); i < n; ++i) {
        com::Ptr<IQzApplicationID> application = recordAt<IQzApplicationID>(applications, i);
        ApplicationIdEntry entry;
        entry.identifier = bstrProperty([&](BSTR* t) { return application->get_ApplicationID(t); });
        com::check(
            application->GetApplicationIDDetails(&entry.location, &entry.offset, &entry.length));
        out.applicationIds.push_back(std::move(entry));
    }
    com::Bstr phase;
    // A product may lack a default phase; the field then keeps its initial value and the summary
    // is still valid.
    if (foundInMetadata(product->get_DefaultPhase(phase.out()))) out.defaultPhase = phase.ansi();
    return out;
}

com::Ptr<IQzCollection> allProducts(IQzMetaData* metadata) {
    com::Ptr<IQzCollection> products;
    com::check(metadata->GetAllProductInfo(products.put()));
    if (!products) throw com::ComError(E_POINTER);
    return products;
}

com::Ptr<IQzProductInfo> productNamed(IQzMetaData* metadata, const std::string& identifier) {
    com::Ptr<IQzProductInfo> product;
    com::check(metadata->GetProductInfo(com::Bstr(identifier), product.put()));
    if (!product) throw com::ComError(E_POINTER);
    return product;
}

// Works on a group the caller has already chosen. A failed call raises, while a name the group
// does not define comes back as the record's initial values.
PARAMETER parameterOf(IQzProductInfo* product, const std::string& group, std::string_view name) {
    // The product leaves the fields alone for a name the group does not define.
    PARAMETER out;
    QzParameterDiscriminatorEnum discriminator{};
    com::check(product->GetParameterInfo(com::Bstr(group), com::Bstr(name), &out.location,
                                         &out.offset, &out.length, &discriminator));
    out.discriminator = discriminator;
    // A location of -1 is turned into 0, so callers have to test for 0 and not for -1.
    if (out.location == -1) out.location = 0;
    return out;
}

}  // namespace

// The first holder creates the metadata component and enters it in the global interface table,
// from which other threads fetch a pointer valid in their own apartment. The cache and the count
// are set last, so a failure on the way leaves the state unchanged and the next call starts
// afresh.
CProductCache* CProductCache::Acquire() {
    CacheState& s = state();
    std::lock_guard guard(s.lock);
    if (!s.cache) {
        com::Ptr<IQzMetaData> metadata;
        com::createInstance("Halvard.Metadata", metadata);
        com::Ptr<IGlobalInterfaceTable> table;
        com::check(com::createInstance(CLSID_StdGlobalInterfaceTable, table, nullptr,
                                       CLSCTX_INPROC_SERVER));
        uint32_t cookie = 0;
        com::check(table->RegisterInterfaceInGlobal(metadata.get(), iidOf<IQzMetaData>(), &cookie));
        auto* cache = new CProductCache;
        // Set before the cache is published and not changed afterwards, which lets metadata() read
        // it without the lock.
        cache->cookie_ = cookie;
        cache->held_ = std::move(metadata);
        s.cache = cache;
    }
    ++s.count;
    return s.cache;
}

void CProductCache::Release() {
    CacheState& s = state();
    CProductCache* dropped = nullptr;
    {
        std::lock_guard guard(s.lock);
        if (--s.count > 0 || !s.cache) return;
        s.count = 0;
        // Taken out of the shared state under the lock, so an Acquire that follows builds a new
        // cache instead of finding the one about to be deleted.
        dropped = std::exchange(s.cache, nullptr);
        com::globalInterfaceTable()->RevokeInterfaceFromGlobal(dropped->cookie_);
    }
    delete dropped;  // the component's last release may unload its library: not under the lock
}

// Fetches a pointer for the calling thread's apartment on each call; do not store it for use on
// another thread. It must stay free of the state lock, because the table getters call it while
// holding that lock.
com::Ptr<IQzMetaData> CProductCache::metadata() const {
    com::Ptr<IQzMetaData> out;
    com::check(com::globalInterfaceTable()->GetInterfaceFromGlobal(cookie_, iidOf<IQzMetaData>(),
                                                                   out.putVoid()));
    if (!out) throw com::ComError(E_POINTER);
    return out;
}

com::Ptr<IQzCollection> CProductCache::GetSupportedProductIDs() {
    com::Ptr<IQzCollection> ids;
    com::check(metadata()->GetSupportedProductIDs(ids.put()));
    return ids;
}

// Filled on first use and then served from memory; the caller gets a copy and needs no lock to
// read it. An empty result is not remembered as filled, so the next call asks the metadata again.
std::vector<DetectionEntry> CProductCache::GetDetectionTable() {
    std::lock_guard guard(state().lock);
    if (detectionTable_.empty()) {
        // Collected in a local first: if a product raises halfway, the member stays empty and the
        // next call repeats the whole fill.
        std::vector<DetectionEntry> table;
        com::Ptr<IQzCollection> products = allProducts(metadata());
        for (int32_t i = 0, n = countOf(products); i < n; ++i) {
            com::Ptr<IQzProductInfo> product = recordAt<IQzProductInfo>(products, i);
            DetectionEntry entry;
            entry.productIdentifier =
                bstrProperty([&](BSTR* t) { return product->get_ProductID(t); });
            com::Ptr<IQzDetectionRule> rule;
            // Products without a detection rule get no entry, so a position in this table is not a
            // position in the product table.
            if (!foundInMetadata(product->GetDetectionRule(rule.put())) || !rule) continue;
            QzDetectionModeEnum mode{};
            com::check(rule->get_DetectionMode(&mode));
            entry.detectionMode = mode;
            com::Ptr<IQzCollection> statics;
            com::check(rule->get_StaticAddresses(statics.put()));
            if (!statics) throw com::ComError(E_POINTER);
            for (int32_t k = 0, m = countOf(statics); k < m; ++k) {
                com::Variant address;
                com::check(VariantChangeType(address.out(), &itemAt(statics, k).get(), 0, VT_I4));
                entry.staticAddresses.push_back(address.get().lVal);
            }
            // Ends the list with -1: addresses 3 and 128 are stored as 3, 128, -1, and a rule
            // without static addresses as -1 alone. Readers can stop at the marker and find at
            // least one element.
            entry.staticAddresses.push_back(-1);
            table.push_back(std::move(entry));
        }
        detectionTable_ = std::move(table);
    }
    return detectionTable_;
}

// Filled under the same scheme as the detection table, but with one entry per product in the
// metadata's order, so positions match that collection.
std::vector<ProductSummary> CProductCache::GetProductTable() {
    std::lock_guard guard(state().lock);
    if (productTable_.empty()) {
        std::vector<ProductSummary> table;
        com::Ptr<IQzCollection> products = allProducts(metadata());
        for (int32_t i = 0, n = countOf(products); i < n; ++i)
            table.push_back(summaryOf(recordAt<IQzProductInfo>(products, i).get()));
        productTable_ = std::move(table);
    }
    return productTable_;
}

// Asks the metadata on each call and does not touch the stored table, so it takes no lock.
ProductSummary CProductCache::GetProductSummary(const std::string& productIdentifier) {
    return summaryOf(productNamed(metadata(), productIdentifier).get());
}

std::vector<PhaseRuleEntry> CProductCache::GetPhaseRules(const std::string& productIdentifier) {
    com::Ptr<IQzProductInfo> product = productNamed(metadata(), productIdentifier);
    // Here the default phase is required: a product without one raises, whereas summaryOf accepts
    // its absence.
    const std::string defaultPhase =
        bstrProperty([&](BSTR* t) { return product->get_DefaultPhase(t); });
    com::Ptr<IQzCollection> rules;
    com::check(product->GetPhaseRules(rules.put()));
    if (!rules) throw com::ComError(E_POINTER);
    std::vector<PhaseRuleEntry> out;
    // The rules stay in the order the metadata gives them. The phase identifiers let the last
    // matching rule win, so sorting or regrouping here would change their answers.
    for (int32_t i = 0, n = countOf(rules); i < n; ++i) {
        com::Ptr<IQzPhaseRule> rule = recordAt<IQzPhaseRule>(rules, i);
        PhaseRuleEntry entry;
        entry.productIdentifier = productIdentifier;
        entry.ecmIdentifier = bstrProperty([&](BSTR* t) { return rule->get_ECM_ID(t); });
        com::check(rule->get_Version(entry.version.out()));
        entry.phase = bstrProperty([&](BSTR* t) { return rule->get_Phase(t); });
        entry.defaultPhase = defaultPhase;
        out.push_back(std::move(entry));
    }
    return out;
}

// Selector 2 means the boot group; any other value falls to the application group.
PARAMETER CProductCache::GetParameterLocation(const std::string& productIdentifier,
                                              int32_t groupSelector,
                                              const std::string& parameterName) {
    com::Ptr<IQzProductInfo> product = productNamed(metadata(), productIdentifier);
    const std::string group =
        groupSelector == 2
            ? bstrProperty([&](BSTR* t) { return product->get_BootGroup(t); })
            : bstrProperty([&](BSTR* t) { return product->get_ApplicationGroup(t); });
    return parameterOf(product.get(), group, parameterName);
}

IdentificationLocations CProductCache::GetIdentificationLocations(
    const std::string& groupIdentifier) {
    com::Ptr<IQzCollection> products = allProducts(metadata());
    com::Ptr<IQzProductInfo> owner;
    // Stops at the first product whose application or boot group is the one asked for; owner keeps
    // that product after the loop.
    for (int32_t i = 0, n = countOf(products); i < n; ++i) {
        owner = recordAt<IQzProductInfo>(products, i);
        if (bstrProperty([&](BSTR* t) { return owner->get_ApplicationGroup(t); }) ==
                groupIdentifier ||
            bstrProperty([&](BSTR* t) { return owner->get_BootGroup(t); }) == groupIdentifier)
            break;
    }
    // A group no product owns is asked of the last product, as the walk leaves it.
    if (!owner) throw com::ComError(E_POINTER);
    IdentificationLocations out;
    // Position k of the result belongs to position k of the name list, so the positions in
    // IdentificationIndex can be used to read it.
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = parameterOf(owner.get(), groupIdentifier, names::kIdentificationParameters[k]);
    return out;
}

// Walks all products without stopping at a match, so the last suitable product decides, and within
// it the last protocol. If one match lists 1 and 2 and a later one lists 5, the result goes from 2
// to 5. Matches without protocols leave the value alone, and with no match the initial constant is
// returned.
int32_t CProductCache::GetEcmInstructionProtocol(int32_t deviceProtocol,
                                                 const std::string& ecmIdentifier) {
    int32_t result = INSTRUCTION_PROTOCOL_MFPJ1708_32;
    com::Ptr<IQzCollection> products = allProducts(metadata());
    for (int32_t i = 0, n = countOf(products); i < n; ++i) {
        com::Ptr<IQzProductInfo> product = recordAt<IQzProductInfo>(products, i);
        const std::vector<std::string> ids = ecmIdentifiersOf(product.get());
        // The identifier must match in full and in case, unlike the two-character comparison in
        // FindProductByEcmId.
        if (std::find(ids.begin(), ids.end(), ecmIdentifier) == ids.end()) continue;
        com::Ptr<IQzCollection> protocols;
        if (!foundInMetadata(product->GetInstructionProtocols(QzDeviceProtocolEnum(deviceProtocol),
                                                              protocols.put())) ||
            !protocols)
            continue;
        const int32_t count = countOf(protocols);
        if (count == 0) continue;
        com::Variant last;
        com::check(VariantChangeType(last.out(), &itemAt(protocols, count - 1).get(), 0, VT_I4));
        result = last.get().lVal;
    }
    return result;
}

// Finds the first product with an identifier that shares the first two characters: "36E1" matches
// a slot "3602" through "36". The index refers to GetProductTable's order. Metadata errors are
// reported as not found, and then, as for an empty identifier, index is left untouched.
bool FindProductByEcmId(const std::string& ecmIdentifier, int32_t& index) {
    if (ecmIdentifier.empty()) return false;
    try {
        ProductCacheRef cache;
        const std::vector<ProductSummary> table = cache->GetProductTable();
        const std::string key = ecmIdentifier.substr(0, 2);
        for (std::size_t i = 0; i < table.size(); ++i) {
            for (const std::string& slot : table[i].ecmIdentifiers) {
                // An empty slot ends this product's list; identifiers after it are not looked at.
                if (slot.empty()) break;
                if (slot.substr(0, 2) == key) {
                    index = int32_t(i);
                    return true;
                }
            }
        }
        // On a miss the index is still set, to the last product, or to -1 when the table is empty.
        // The return value, not the index, tells whether there was a match.
        index = int32_t(table.size()) - 1;
        return false;
    } catch (const com::ComError&) {
        return false;
    }
}

}  // namespace detection
