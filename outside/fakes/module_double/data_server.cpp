// The data-server double (module_double.h): a configuration text and a byte order.
#include <mutex>

#include "com/bstr.h"
#include "com/object.h"
#include "module_double/module_double.h"

namespace moduledouble {

namespace {

// An entity of the double: its name and its symbolic data item, nothing else.
class CEntityDouble : public com::Object<CEntityDouble, IQzCalEntity, IQzTreeNode> {
  public:
    // Called once by GetEntityByName, before the entity is handed out. The getters read both
    // members without a lock, so binding again later would race with them.
    void bind(std::string name, com::Ptr<IDispatch> data) {
        name_ = std::move(name);
        data_ = std::move(data);
    }
    // Each call makes a new string that the caller has to free.
    HRESULT get_FullName(BSTR* fullName) override {
        if (!fullName) return E_POINTER;
        *fullName = com::Bstr(name_).detach();
        return S_OK;
    }
    // The double knows no hierarchy, so the short name is not cut out of the full one: an entity
    // listed as "A.B" answers "A.B" to both properties.
    HRESULT get_EntityName(BSTR* entityName) override { return get_FullName(entityName); }
    HRESULT get_IsArrayDescendent(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetNonAddrText(int32_t, int32_t, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetNonAddrColumn(BSTR, int32_t, int32_t*) override { return E_NOTIMPL; }
    HRESULT get_NumberOfNonAddrRows(int32_t*) override { return E_NOTIMPL; }
    HRESULT get_NumberOfNonAddrColumns(int32_t*) override { return E_NOTIMPL; }
    HRESULT get_EntityType(tagQzSymbolicType*) override { return E_NOTIMPL; }
    HRESULT get_IsStructDescendent(VARIANT_BOOL*) override { return E_NOTIMPL; }

    HRESULT InsertNode(IQzTreeNode*, tagQzInsertLocation) override { return E_NOTIMPL; }
    HRESULT DetachNode() override { return E_NOTIMPL; }
    HRESULT get_Next(IQzTreeNode**) override { return E_NOTIMPL; }
    HRESULT put_Next(IQzTreeNode*) override { return E_NOTIMPL; }
    HRESULT get_Previous(IQzTreeNode**) override { return E_NOTIMPL; }
    HRESULT put_Previous(IQzTreeNode*) override { return E_NOTIMPL; }
    HRESULT get_FirstChild(IQzTreeNode**) override { return E_NOTIMPL; }
    HRESULT put_FirstChild(IQzTreeNode*) override { return E_NOTIMPL; }
    HRESULT get_Parent(IQzTreeNode**) override { return E_NOTIMPL; }
    HRESULT put_Parent(IQzTreeNode*) override { return E_NOTIMPL; }
    HRESULT get_SiblingCount(int32_t*) override { return E_NOTIMPL; }
    HRESULT get_ChildCount(int32_t*) override { return E_NOTIMPL; }
    // Copying the pointer adds a reference and detach passes that one to the caller, so the entity
    // keeps its own. An entity bound without data answers S_OK and a null pointer.
    HRESULT get_Data(IDispatch** data) override {
        if (!data) return E_POINTER;
        *data = com::Ptr<IDispatch>(data_).detach();
        return S_OK;
    }
    HRESULT put_Data(IDispatch*) override { return E_NOTIMPL; }

  protected:
    ~CEntityDouble() = default;

  private:
    std::string name_;
    com::Ptr<IDispatch> data_;
};

// lock_ guards the configuration text and the byte order, which clients can change at any time.
// The entities are read without it, because only configure sets them.
class CDataServerDouble : public com::Object<CDataServerDouble, IQzAmbrel> {
  public:
    // Has to run before the server is handed out: it writes all three members without the lock, as
    // makeDataServer does while nobody else has the object.
    void configure(std::string configuration, tagQzByteOrder order,
                   std::map<std::string, com::Ptr<IDispatch>> entities) {
        configuration_ = com::Bstr(configuration);
        order_ = order;
        entities_ = std::move(entities);
    }
    HRESULT put_Harnix(IQzHarnix*) override { return E_NOTIMPL; }
    HRESULT get_Harnix(IQzHarnix**) override { return E_NOTIMPL; }
    HRESULT put_SymbolicTree(IQzSymbolicTree*) override { return E_NOTIMPL; }
    HRESULT get_SymbolicTree(IQzSymbolicTree**) override { return E_NOTIMPL; }
    HRESULT get_RootEntity(IQzCalEntity**) override { return E_NOTIMPL; }
    // The parent entity is ignored, so a name must be given just as it stands in the map. Each
    // call makes a new entity object; two calls for one name give different entities over the same
    // data object.
    HRESULT GetEntityByName(IQzCalEntity*, BSTR name, IQzCalEntity** entity) override {
        if (!entity) return E_POINTER;
        *entity = nullptr;
        // The map's keys are narrow strings, so the BSTR is converted before the lookup; the match
        // is exact, case included.
        const auto found = entities_.find(com::Bstr::copyOf(name).ansi());
        // The entity pointer has already been set to null here, so a caller that overlooks the
        // error does not use a stale one.
        if (found == entities_.end()) return E_INVALIDARG;
        auto made = com::make<CEntityDouble>();
        made->bind(found->first, found->second);
        *entity = made.as<IQzCalEntity>().detach();
        return S_OK;
    }
    HRESULT ReadData(tagQzAddressingMode, int32_t, int32_t, int32_t, int16_t, int16_t,
                     VARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT WriteData(tagQzAddressingMode, int32_t, int32_t, int16_t, int16_t, VARIANT,
                      tagQzWriteMethod) override {
        return E_NOTIMPL;
    }
    HRESULT put_DefaultCacheMode(tagQzCacheMode) override { return E_NOTIMPL; }
    HRESULT get_DefaultCacheMode(tagQzCacheMode*) override { return E_NOTIMPL; }
    // Changes only the stored value. The configuration text is not rewritten, and a later
    // get_ByteOrder answers the new order.
    HRESULT put_ByteOrder(tagQzByteOrder order) override {
        std::lock_guard hold(lock_);
        order_ = order;
        return S_OK;
    }
    HRESULT get_ByteOrder(tagQzByteOrder* order) override {
        if (!order) return E_POINTER;
        std::lock_guard hold(lock_);
        *order = order_;
        return S_OK;
    }
    HRESULT put_DefaultWriteMethod(tagQzWriteMethod) override { return E_NOTIMPL; }
    HRESULT get_DefaultWriteMethod(tagQzWriteMethod*) override { return E_NOTIMPL; }
    HRESULT GetEntityByID(IQzCalEntity*, int32_t, IQzCalEntity**) override { return E_NOTIMPL; }
    // Keeps the text without parsing it, so neither the byte order nor the entities follow from
    // it. A copy is stored because an incoming BSTR still belongs to the caller.
    HRESULT put_Configuration(BSTR configuration) override {
        std::lock_guard hold(lock_);
        configuration_ = com::Bstr::copyOf(configuration);
        return S_OK;
    }
    HRESULT get_Configuration(BSTR* configuration) override {
        if (!configuration) return E_POINTER;
        // Held while the text is copied, since a put_Configuration on another thread would free
        // the string being read.
        std::lock_guard hold(lock_);
        *configuration = com::Bstr::copyOf(configuration_.get()).detach();
        return S_OK;
    }

  protected:
    ~CDataServerDouble() = default;

  private:
    std::mutex lock_;
    com::Bstr configuration_;
    // Stands only until configure sets the order the test asked for.
    tagQzByteOrder order_ = tagQzByteOrder::MSB;
    // Full name to data object. Not changed after configure, which is what lets GetEntityByName
    // search it without the lock.
    std::map<std::string, com::Ptr<IDispatch>> entities_;
};

}  // namespace

// Creates the server and configures it before anyone else can reach it. A level of "3" gives the
// configuration "<Wend_Level>3</Wend_Level>"; the level is inserted as given, without escaping.
com::Ptr<IQzAmbrel> makeDataServer(const std::string& wendLevel, tagQzByteOrder order,
                                   std::map<std::string, com::Ptr<IDispatch>> entities) {
    auto server = com::make<CDataServerDouble>();
    server->configure("<Wend_Level>" + wendLevel + "</Wend_Level>", order, std::move(entities));
    // The returned pointer holds its own reference, so the object outlives `server`, which
    // releases its reference on return.
    return server.as<IQzAmbrel>();
}

}  // namespace moduledouble
