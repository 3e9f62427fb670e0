// The product metadata component as its callers see it before it exists: class QzMetadata
// ("Halvard.Metadata", threading model Free), one object per process like the real one.
//
// It answers from a small product list of its own instead of the product database:
// IQzFile::ReadFile takes the list as XML text or as the path of a local file and replaces
// the one before (an empty list at first):
//
//   <products>
//     <product id="ABC">
//       <data_structure phase="P1" location="ConfigFile.DAT_PLAT">
//         <definition><parameter name="...">...</parameter></definition>
//         <bit_mapping><parameter name="...">...</parameter></bit_mapping>  (optional)
//       </data_structure>
//     </product>
//   </products>
//
// IQzMetaData::GetProductInfo finds a product by its exact identifier (E_FAIL "The requested
// information is not available with Metadata" otherwise); IQzProductInfo::ProductID and
// GetSupportedDataStructures(phase) answer from it: the structures of exactly that phase, in
// list order, each with the XML of its definition's element, "NULL" for a missing bit mapping
// and its location. Every other member answers E_NOTIMPL.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/error_info.h"
#include "com/module.h"
#include "com/object.h"
#include "com/registration.h"
#include "com/variant.h"
#include "config/file_interface.h"
#include "metadata/metadata.h"
#include "xml/dom.h"

namespace {

constexpr const char* kNotAvailable = "The requested information is not available with Metadata";

// One data_structure element reduced to four texts. readProducts fills it by position (phase,
// definition, bitMapping, location), so reordering the members would swap values without a compile
// error.
struct DataStructure {
    std::u16string phase, definition, bitMapping, location;
};
using Products = std::map<std::u16string, std::vector<DataStructure>>;

// Gives the caller a new BSTR: detach takes the string out of the temporary, whose destructor
// would otherwise free it, and the caller then owns it. A null `out` is refused before anything is
// allocated.
HRESULT copyOut(const std::u16string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = com::Bstr(text).detach();
    return S_OK;
}

// One entry of the collection that GetSupportedDataStructures builds. It carries its own copy of
// the texts, so it stays usable after ReadFile has replaced the product list.
class CDataStructureDouble : public com::Object<CDataStructureDouble, IQzDataStructure> {
  public:
    // Set once, before the object is handed out. The getters read it without a lock, so it must
    // not change after that.
    DataStructure record;

    HRESULT get_Phase(BSTR* out) override { return copyOut(record.phase, out); }
    HRESULT get_ParameterDefinition(BSTR* out) override { return copyOut(record.definition, out); }
    HRESULT get_BitMapping(BSTR* out) override { return copyOut(record.bitMapping, out); }
    HRESULT get_Location(BSTR* out) override { return copyOut(record.location, out); }

  protected:
    // Protected, so outside code can neither declare an instance as a variable nor delete one: its
    // lifetime goes by its references.
    ~CDataStructureDouble() = default;
};

// Count and Item of a fixed list; the list cannot be changed.
class CCollectionDouble : public com::Object<CCollectionDouble, IQzCollection> {
  public:
    // Filled by GetSupportedDataStructures before the collection reaches a caller; Count and Item
    // read it without a lock.
    std::vector<com::Variant> items;

    HRESULT get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
    HRESULT get_Count(int32_t* count) override {
        if (!count) return E_POINTER;
        *count = int32_t(items.size());
        return S_OK;
    }
    // Indexes count from 0: with two items, 0 and 1 answer and 2 or -1 gives E_INVALIDARG. An
    // index of another type is accepted when changeType can turn it into VT_I4.
    HRESULT get_Item(VARIANT loc, VARIANT* item) override {
        if (!item) return E_POINTER;
        com::Variant index(loc);
        // The conversion has to come first, as lVal means something only once the type is VT_I4.
        // The test for a negative value protects the cast to size_t below, which would turn -1
        // into a huge index.
        if (FAILED(index.changeType(VT_I4)) || index.get().lVal < 0 ||
            index.get().lVal >= int32_t(items.size()))
            return com::setError(E_INVALIDARG, "index out of range", iidOf<IQzCollection>());
        return items[std::size_t(index.get().lVal)].copyTo(item);
    }
    HRESULT Add(VARIANT) override { return E_NOTIMPL; }
    HRESULT Insert(VARIANT, VARIANT) override { return E_NOTIMPL; }
    HRESULT Remove(VARIANT, VARIANT*) override { return E_NOTIMPL; }
    HRESULT Clear() override { return E_NOTIMPL; }

  protected:
    ~CCollectionDouble() = default;
};

// A snapshot of one product, filled by GetProductInfo. Because the structures are copied in, a
// later ReadFile neither changes nor invalidates it, and its methods need no lock.
class CProductInfoDouble : public com::Object<CProductInfoDouble, IQzProductInfo> {
  public:
    std::u16string productId;
    std::vector<DataStructure> structures;

    HRESULT get_ProductID(BSTR* out) override { return copyOut(productId, out); }
    // Builds a new collection on each call. A phase that no structure has is not an error: the
    // answer is S_OK with an empty collection. With structures of phases P1, P2, P1, asking for
    // "P1" gives a Count of 2, index 0 being the first structure and index 1 the third.
    HRESULT GetSupportedDataStructures(BSTR phase, IQzCollection** result) override {
        if (!result) return E_POINTER;
        com::Ptr<CCollectionDouble> list = com::make<CCollectionDouble>();
        for (const DataStructure& structure : structures) {
            // Compares the whole text, case included, so "p1" does not select "P1".
            if (structure.phase != com::bstrView(phase)) continue;
            com::Ptr<CDataStructureDouble> record = com::make<CDataStructureDouble>();
            record->record = structure;
            // The item is stored as an IDispatch pointer, so a caller of get_Item has to query it
            // for IQzDataStructure.
            list->items.emplace_back(static_cast<IDispatch*>(record.get()));
        }
        *result = list.detach();
        return S_OK;
    }

    HRESULT get_ByteOrder(QzByteOrderEnum*) override { return E_NOTIMPL; }
    HRESULT get_WordSize(int32_t*) override { return E_NOTIMPL; }
    HRESULT get_DeviceProtocols(IQzCollection**) override { return E_NOTIMPL; }
    HRESULT GetInstructionProtocols(QzDeviceProtocolEnum, IQzCollection**) override {
        return E_NOTIMPL;
    }
    HRESULT get_SupportsWriteDevMem(int32_t*) override { return E_NOTIMPL; }
    HRESULT GetProductionWriteMethod(QzInstProtocolEnum, QzWriteMethodsEnum*) override {
        return E_NOTIMPL;
    }
    HRESULT get_PhasesSupported(IQzCollection**) override { return E_NOTIMPL; }
    HRESULT get_PhaseClass(QzPhaseClassEnum*) override { return E_NOTIMPL; }
    HRESULT get_SupportedECM_IDs(IQzCollection**) override { return E_NOTIMPL; }
    HRESULT get_BootGroup(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_ApplicationGroup(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_WendLevel(QzWendLevelEnum*) override { return E_NOTIMPL; }
    HRESULT GetParameterInfo(BSTR, BSTR, int32_t*, int32_t*, int32_t*,
                             QzParameterDiscriminatorEnum*) override {
        return E_NOTIMPL;
    }
    HRESULT GetPhaseRules(IQzCollection**) override { return E_NOTIMPL; }
    HRESULT get_DefaultPhase(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetSupportedApplicationIDs(IQzCollection**) override { return E_NOTIMPL; }
    HRESULT GetDetectionRule(IQzDetectionRule**) override { return E_NOTIMPL; }
    HRESULT get_YorlDownloadAlgorithm(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_NonProductionDownloadPacketSize(int32_t*) override { return E_NOTIMPL; }

  protected:
    ~CProductInfoDouble() = default;
};

// The XML of the first element below `node` (an empty text when there is none).
std::u16string firstElementXml(IXMLDOMNode* node) {
    com::Ptr<IXMLDOMNode> child;
    // The pattern "*" matches child elements only, so whitespace and comments in front of the
    // element are passed over. When nothing matches, MSXML answers S_FALSE, which FAILED does not
    // catch, hence the separate test of `child`.
    if (!node || FAILED(node->selectSingleNode(com::Bstr("*"), child.put())) || !child) return {};
    com::Bstr xml;
    child->get_xml(xml.out());
    return xml.str();
}

// The text of an attribute, or an empty text when the node lacks it; callers cannot tell a missing
// attribute from an empty one. `node` must not be null, as it is used without a test.
std::u16string attributeOf(IXMLDOMNode* node, const char* name) {
    com::Ptr<IXMLDOMNamedNodeMap> attributes;
    com::Ptr<IXMLDOMNode> item;
    com::Bstr text;
    // getNamedItem answers S_FALSE with a null item for an unknown name, so SUCCEEDED alone would
    // let a null pointer through to get_text.
    if (SUCCEEDED(node->get_attributes(attributes.put())) && attributes &&
        SUCCEEDED(attributes->getNamedItem(com::Bstr(name), item.put())) && item)
        item->get_text(text.out());
    return text.str();
}

// The product list of a document, or false when it does not load.
bool readProducts(BSTR source, Products& products) {
    com::Ptr<IXMLDOMDocument> document;
    if (FAILED(com::createInstance("Msxml2.DOMDocument", document))) return false;
    // Starts as false so that a load call that fails without writing it counts as not loaded; the
    // HRESULTs of loadXML and load are not looked at.
    VARIANT_BOOL loaded = VARIANT_FALSE;
    const std::u16string_view text = com::bstrView(source);
    // A Windows file name cannot contain '<' while XML text must, so this one character separates
    // the two: "<products/>" is parsed as text, "C:\lists\a.xml" is opened as a file.
    const bool isXml = text.find(u'<') != std::u16string_view::npos;
    if (isXml) {
        document->loadXML(source, &loaded);
    } else {
        const com::Variant path(text);
        document->load(path.get(), &loaded);
    }
    if (loaded != VARIANT_TRUE) return false;
    com::Ptr<IXMLDOMNodeList> nodes;
    // A well-formed document with another root, such as "<items/>", just selects no nodes. That
    // counts as success with no products, and ReadFile then empties the list.
    if (FAILED(document->selectNodes(com::Bstr("/products/product"), nodes.put())) || !nodes)
        return false;
    int32_t count = 0;
    nodes->get_length(&count);
    for (int32_t i = 0; i < count; ++i) {
        com::Ptr<IXMLDOMNode> product;
        nodes->get_item(i, product.put());
        // The entry is made even when the product has no data_structure, so GetProductInfo still
        // finds it. Products that repeat an identifier share one entry: two with id "ABC", holding
        // one and two structures, end up as a single product with three. A product without an id
        // is kept under the empty text.
        std::vector<DataStructure>& list = products[attributeOf(product, "id")];
        com::Ptr<IXMLDOMNodeList> structures;
        // A relative path: only data_structure elements directly below this product are taken.
        product->selectNodes(com::Bstr("data_structure"), structures.put());
        int32_t structureCount = 0;
        if (structures) structures->get_length(&structureCount);
        for (int32_t s = 0; s < structureCount; ++s) {
            com::Ptr<IXMLDOMNode> node, definition, bitMapping;
            structures->get_item(s, node.put());
            node->selectSingleNode(com::Bstr("definition"), definition.put());
            node->selectSingleNode(com::Bstr("bit_mapping"), bitMapping.put());
            // The bit mapping has three outcomes: the XML of its first child element, an empty
            // text when bit_mapping is there but holds no element, and the text "NULL" when the
            // element itself is absent. A missing definition gives an empty text, since
            // firstElementXml accepts a null node.
            DataStructure structure{attributeOf(node, "phase"), firstElementXml(definition),
                                    bitMapping ? firstElementXml(bitMapping) : u"NULL",
                                    attributeOf(node, "location")};
            // Appending keeps document order, which GetSupportedDataStructures passes on to its
            // callers.
            list.push_back(std::move(structure));
        }
    }
    return true;
}

// Holds the current product list. ReadFile replaces it and GetProductInfo copies from it, both
// under lock_; the objects handed out never refer back to the list.
class CMetadataDouble : public com::Object<CMetadataDouble, IQzMetaData, IQzFile> {
  public:
    static constexpr com::ClassInfo classInfo{
        com::makeGuid("ED36D53B-223A-42AD-8083-62C1AAE73411"),
        "Halvard.Metadata.1",
        "Halvard.Metadata",
        "Halvard.Metadata Class",
        "Free",
        com::makeGuid("36F7AF8A-5DDE-48E6-9995-FFCE2AE6649D")};

    // IQzMetaData
    HRESULT GetProductInfo(BSTR productId, IQzProductInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        std::lock_guard guard(lock_);
        // The lookup is case-sensitive: with "ABC" loaded, "abc" is not found. The view is turned
        // into a string because the map's default comparison takes only its own key type.
        const auto found = products_.find(std::u16string(com::bstrView(productId)));
        if (found == products_.end())
            return com::setError(E_FAIL, kNotAvailable, iidOf<IQzMetaData>());
        com::Ptr<CProductInfoDouble> product = com::make<CProductInfoDouble>();
        product->productId = found->first;
        // The copies are made while the lock is held, because once it is released a ReadFile on
        // another thread may destroy the entry `found` points to.
        product->structures = found->second;
        *info = product.detach();
        return S_OK;
    }
    HRESULT GetAllProductInfo(IQzCollection**) override { return E_NOTIMPL; }
    HRESULT GetSupportedProductIDs(IQzCollection**) override { return E_NOTIMPL; }

    // IQzFile: ReadFile replaces the product list.
    HRESULT ReadFile(BSTR source) override {
        // Parsing goes into a local list, so a source that does not load leaves the previous
        // products in place.
        Products products;
        if (!readProducts(source, products))
            return com::setError(E_FAIL, "Failed to load the Product Information XML!",
                                 iidOf<IQzMetaData>());
        // Taken only after the document has been read, so GetProductInfo on another thread is not
        // kept waiting by the parsing and sees either the whole old list or the whole new one.
        std::lock_guard guard(lock_);
        products_ = std::move(products);
        return S_OK;
    }
    HRESULT WriteFile(BSTR, int32_t) override { return E_NOTIMPL; }
    HRESULT ReadFileDescription(BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT VerifyFile(BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT ReadFileVersion(BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT get_FileExtensions(VARIANT*) override { return E_NOTIMPL; }
    HRESULT get_Configuration(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Configuration(BSTR) override { return E_NOTIMPL; }
    HRESULT get_FileDescription(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_FileVersion(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Description(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Version(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_CanRead(int32_t*) override { return E_NOTIMPL; }
    HRESULT get_CanWrite(int32_t*) override { return E_NOTIMPL; }

  protected:
    ~CMetadataDouble() = default;

  private:
    std::mutex lock_;
    // Guarded by lock_. It is replaced as a whole and not edited in place.
    Products products_;
};

}  // namespace

// One shared instance means that a list loaded through one client's ReadFile is what the others
// get from GetProductInfo. With the Free threading model those calls may overlap, which is why the
// object has a lock.
KAVO_COM_MODULE(com::singleton<CMetadataDouble>());
