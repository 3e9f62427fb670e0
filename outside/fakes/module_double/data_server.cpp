// The data-server double (module_double.h): a configuration text and a byte order.
#include <mutex>

#include "com/bstr.h"
#include "com/object.h"
#include "module_double/module_double.h"

namespace moduledouble {

namespace {

class CDataServerDouble : public com::Object<CDataServerDouble, IQzAmbrel> {
  public:
    void configure(std::string configuration, tagQzByteOrder order) {
        configuration_ = com::Bstr(configuration);
        order_ = order;
    }
    HRESULT put_Harnix(IQzHarnix*) override { return E_NOTIMPL; }
    HRESULT get_Harnix(IQzHarnix**) override { return E_NOTIMPL; }
    HRESULT put_SymbolicTree(IQzSymbolicTree*) override { return E_NOTIMPL; }
    HRESULT get_SymbolicTree(IQzSymbolicTree**) override { return E_NOTIMPL; }
    HRESULT get_RootEntity(IQzCalEntity**) override { return E_NOTIMPL; }
    HRESULT GetEntityByName(IQzCalEntity*, BSTR, IQzCalEntity** entity) override {
        if (!entity) return E_POINTER;
        *entity = nullptr;
        return E_INVALIDARG;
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
    HRESULT put_Configuration(BSTR configuration) override {
        std::lock_guard hold(lock_);
        configuration_ = com::Bstr::copyOf(configuration);
        return S_OK;
    }
    HRESULT get_Configuration(BSTR* configuration) override {
        if (!configuration) return E_POINTER;
        std::lock_guard hold(lock_);
        *configuration = com::Bstr::copyOf(configuration_.get()).detach();
        return S_OK;
    }

  protected:
    ~CDataServerDouble() = default;

  private:
    std::mutex lock_;
    com::Bstr configuration_;
    tagQzByteOrder order_ = tagQzByteOrder::MSB;
};

}  // namespace

com::Ptr<IQzAmbrel> makeDataServer(const std::string& wendLevel, tagQzByteOrder order) {
    auto server = com::make<CDataServerDouble>();
    server->configure("<Wend_Level>" + wendLevel + "</Wend_Level>", order);
    return server.as<IQzAmbrel>();
}

}  // namespace moduledouble
