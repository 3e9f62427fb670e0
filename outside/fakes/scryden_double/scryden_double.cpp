// The module-detection double and its device (see scryden_double.h).
#include "scryden_double/scryden_double.h"

#include "caldata/collection.h"
#include "com/bstr.h"
#include "com/module.h"
#include "com/object.h"
#include "com/ptr.h"
#include "com/registration.h"
#include "com/variant.h"
#include "detection/scryden.h"
#include "device/vorn_request.h"
#include "device/wnx_device.h"
#include "metadata/metadata.h"

namespace scrydendouble {

void Script::reset() {
    std::lock_guard guard(lock);
    records.clear();
    wendLevels.clear();
    detectResult = S_OK;
    deviceInfo.clear();
    log.clear();
    dataLinkText.clear();
    detectText.clear();
    sessionText.clear();
}

std::vector<std::string> Script::takeLog() {
    std::lock_guard guard(lock);
    return std::exchange(log, {});
}

Script& script() {
    static Script shared;
    return shared;
}

namespace {

void logCall(std::string text) {
    std::lock_guard guard(script().lock);
    script().log.push_back(std::move(text));
}

HRESULT giveText(BSTR* out, const std::string& text) {
    if (out == nullptr) return E_POINTER;
    *out = com::Bstr(text).detach();
    return S_OK;
}

class CScrydenDoubleDevice
    : public com::Object<CScrydenDoubleDevice, IQzWnxDevice, IQzVornSession2> {
  public:
    static constexpr com::ClassInfo classInfo{com::makeGuid("6E1B7C52-3A0D-4F38-9B21-5C7D0E4A1F61"),
                                              "Halvard.WnxDevice.1",
                                              "Halvard.WnxDevice",
                                              "Module-detection double's device",
                                              "Both",
                                              GUID{}};

    HRESULT get_Password(BSTR* password) override { return giveText(password, ""); }
    HRESULT put_Password(BSTR) override { return S_OK; }
    HRESULT get_State(tagDeviceStateEnum* state) override {
        if (state == nullptr) return E_POINTER;
        *state = tagDeviceStateEnum(0);
        return S_OK;
    }
    HRESULT Open(BSTR configuration) override {
        logCall("Open " + com::bstrToAnsi(configuration));
        return S_OK;
    }
    HRESULT Process(IQzRequest*) override { return E_NOTIMPL; }
    HRESULT Close() override {
        logCall("Close");
        return S_OK;
    }
    HRESULT get_DeviceConfiguration(BSTR* configuration) override {
        return giveText(configuration, "");
    }
    HRESULT get_DeviceInfo(BSTR* information) override {
        std::lock_guard guard(script().lock);
        return giveText(information, script().deviceInfo);
    }

    HRESULT get_ToolContext(BSTR* context) override {
        logCall("ToolContext");
        return giveText(context, "tool-context");
    }
    HRESULT get_RemoteContext(BSTR* context) override { return giveText(context, ""); }
    HRESULT get_configuration(BSTR* configuration) override { return giveText(configuration, ""); }
    HRESULT get_MaximumSendLength(int32_t* length) override {
        if (length == nullptr) return E_POINTER;
        *length = 0;
        return S_OK;
    }
    HRESULT Connect(BSTR toolContext, BSTR configuration) override {
        logCall("Connect " + com::bstrToAnsi(toolContext) + " " + com::bstrToAnsi(configuration));
        return S_OK;
    }
    HRESULT Disconnect(int16_t sendClose) override {
        logCall("Disconnect " + std::to_string(sendClose != 0 ? 1 : 0));
        return S_OK;
    }
    HRESULT CreateNewSession(IQzVornSession2** session) override {
        logCall("CreateNewSession");
        if (session == nullptr) return E_POINTER;
        *session = this;
        AddRef();
        return S_OK;
    }

  protected:
    ~CScrydenDoubleDevice() = default;
};

class CScrydenDoubleRecord : public com::Object<CScrydenDoubleRecord, IQzDeviceInfo> {
  public:
    static constexpr com::ClassInfo classInfo{
        com::makeGuid("6E1B7C52-3A0D-4F38-9B21-5C7D0E4A1F62"), "", "", "", "Both", GUID{}};

    void set(const Record& record, IUnknown* source) {
        record_ = record;
        source_ = source;
    }
    HRESULT get_Address(int32_t* v) override { return give(v, record_.address); }
    HRESULT get_DataSource(IUnknown** v) override {
        if (v == nullptr) return E_POINTER;
        *v = source_.get();
        if (*v != nullptr) (*v)->AddRef();
        return S_OK;
    }
    HRESULT get_DeviceOpenConfiguration(BSTR* v) override { return giveText(v, ""); }
    HRESULT get_Make(BSTR* v) override { return giveText(v, ""); }
    HRESULT get_Model(BSTR* v) override { return giveText(v, ""); }
    HRESULT get_SerialNumber(BSTR* v) override { return giveText(v, ""); }
    HRESULT get_UnitNumber(BSTR* v) override { return giveText(v, ""); }
    HRESULT get_ModuleIdentifier(BSTR* v) override { return giveText(v, record_.moduleId); }
    HRESULT get_ModulePartNumber(int32_t* v) override { return give(v, 0); }
    HRESULT get_ModuleSerialNumber(int32_t* v) override { return give(v, 0); }
    HRESULT get_ModuleFootprint(int32_t* v) override { return give(v, 0); }
    HRESULT get_RunLocation(QzRunLocationEnum* v) override {
        if (v == nullptr) return E_POINTER;
        *v = QzRunLocationEnum(record_.runLocation);
        return S_OK;
    }
    HRESULT get_Status(QzModuleStatusEnum* v) override {
        if (v == nullptr) return E_POINTER;
        *v = PYXEL_MS_VALID_PROGRAM;
        return S_OK;
    }
    HRESULT get_ProductIdentifier(BSTR* v) override { return giveText(v, record_.productId); }
    HRESULT get_Version(VARIANT* v) override {
        if (v == nullptr) return E_POINTER;
        com::Variant(record_.version).detach(v);
        return S_OK;
    }
    HRESULT get_Phase(BSTR* v) override { return giveText(v, ""); }
    HRESULT get_HarnessKeyInputStatus(int32_t* v) override {
        return give(v, record_.harnessKeyStatus);
    }
    HRESULT get_ManufacturerCode(int32_t* v) override { return give(v, 0); }

  protected:
    ~CScrydenDoubleRecord() = default;

  private:
    static HRESULT give(int32_t* out, int32_t value) {
        if (out == nullptr) return E_POINTER;
        *out = value;
        return S_OK;
    }
    Record record_;
    com::Ptr<IUnknown> source_;
};

class CScrydenDoubleCollection : public com::Object<CScrydenDoubleCollection, IQzCollection> {
  public:
    static constexpr com::ClassInfo classInfo{
        com::makeGuid("6E1B7C52-3A0D-4F38-9B21-5C7D0E4A1F63"), "", "", "", "Both", GUID{}};

    std::vector<com::Ptr<IUnknown>> items;

    HRESULT get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
    HRESULT get_Count(int32_t* count) override {
        if (count == nullptr) return E_POINTER;
        *count = int32_t(items.size());
        return S_OK;
    }
    HRESULT get_Item(VARIANT loc, VARIANT* item) override {
        if (item == nullptr) return E_POINTER;
        com::Variant index;
        if (FAILED(VariantChangeType(index.ptr(), &loc, 0, VT_I4))) return E_INVALIDARG;
        const int32_t i = index.get().lVal;
        if (i < 0 || size_t(i) >= items.size()) return E_INVALIDARG;
        com::Variant(items[size_t(i)].get()).detach(item);
        return S_OK;
    }
    HRESULT Add(VARIANT) override { return E_NOTIMPL; }
    HRESULT Insert(VARIANT, VARIANT) override { return E_NOTIMPL; }
    HRESULT Remove(VARIANT, VARIANT*) override { return E_NOTIMPL; }
    HRESULT Clear() override {
        items.clear();
        return S_OK;
    }

  protected:
    ~CScrydenDoubleCollection() = default;
};

class CScrydenDoubleProduct : public com::Object<CScrydenDoubleProduct, IQzProductInfo> {
  public:
    static constexpr com::ClassInfo classInfo{
        com::makeGuid("6E1B7C52-3A0D-4F38-9B21-5C7D0E4A1F65"), "", "", "", "Both", GUID{}};
    int32_t level = 0;

    HRESULT get_WendLevel(QzWendLevelEnum* v) override {
        if (v == nullptr) return E_POINTER;
        *v = QzWendLevelEnum(level);
        return S_OK;
    }
    HRESULT get_ProductID(BSTR*) override { return E_NOTIMPL; }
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
    HRESULT GetParameterInfo(BSTR, BSTR, int32_t*, int32_t*, int32_t*,
                             QzParameterDiscriminatorEnum*) override {
        return E_NOTIMPL;
    }
    HRESULT GetPhaseRules(IQzCollection**) override { return E_NOTIMPL; }
    HRESULT get_DefaultPhase(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetSupportedApplicationIDs(IQzCollection**) override { return E_NOTIMPL; }
    HRESULT GetSupportedDataStructures(BSTR, IQzCollection**) override { return E_NOTIMPL; }
    HRESULT GetDetectionRule(IQzDetectionRule**) override { return E_NOTIMPL; }
    HRESULT get_YorlDownloadAlgorithm(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_NonProductionDownloadPacketSize(int32_t*) override { return E_NOTIMPL; }

  protected:
    ~CScrydenDoubleProduct() = default;
};

class CScrydenDoubleMetadata : public com::Object<CScrydenDoubleMetadata, IQzMetaData> {
  public:
    static constexpr com::ClassInfo classInfo{com::makeGuid("6E1B7C52-3A0D-4F38-9B21-5C7D0E4A1F64"),
                                              "Halvard.Metadata.1",
                                              "Halvard.Metadata",
                                              "Module-detection double's product levels",
                                              "Both",
                                              GUID{}};

    HRESULT GetProductInfo(BSTR productId, IQzProductInfo** info) override {
        if (info == nullptr) return E_POINTER;
        *info = nullptr;
        Script& s = script();
        std::lock_guard guard(s.lock);
        const auto known = s.wendLevels.find(com::bstrToAnsi(productId));
        if (known == s.wendLevels.end()) return E_INVALIDARG;
        com::Ptr<CScrydenDoubleProduct> product = com::make<CScrydenDoubleProduct>();
        product->level = known->second;
        *info = product.detach();
        return S_OK;
    }
    HRESULT GetAllProductInfo(IQzCollection**) override { return E_NOTIMPL; }
    HRESULT GetSupportedProductIDs(IQzCollection**) override { return E_NOTIMPL; }

  protected:
    ~CScrydenDoubleMetadata() = default;
};

class CScrydenDouble : public com::Object<CScrydenDouble, IQzScryden> {
  public:
    static constexpr com::ClassInfo classInfo{com::makeGuid("6E1B7C52-3A0D-4F38-9B21-5C7D0E4A1F60"),
                                              "Halvard.Scryden.1",
                                              "Halvard.Scryden",
                                              "Module-detection double",
                                              "Both",
                                              GUID{}};

    HRESULT Detect(IUnknown* source, BSTR dataLink, BSTR detect, BSTR session,
                   IQzCollection** found) override {
        logCall("Detect");
        std::vector<Record> records;
        {
            Script& s = script();
            std::lock_guard guard(s.lock);
            s.dataLinkText = com::bstrToAnsi(dataLink);
            s.detectText = com::bstrToAnsi(detect);
            s.sessionText = com::bstrToAnsi(session);
            if (FAILED(s.detectResult)) return s.detectResult;
            records = s.records;
        }
        if (found == nullptr) return E_POINTER;
        com::Ptr<CScrydenDoubleCollection> collection = com::make<CScrydenDoubleCollection>();
        for (const Record& r : records) {
            com::Ptr<CScrydenDoubleRecord> record = com::make<CScrydenDoubleRecord>();
            record->set(r, source);
            collection->items.push_back(record.as<IUnknown>());
        }
        *found = collection.detach();
        return S_OK;
    }
    HRESULT Cancel() override { return S_OK; }
    HRESULT get_Device(int32_t, IQzDeviceInfo**) override { return E_NOTIMPL; }

  protected:
    ~CScrydenDouble() = default;
};

}  // namespace
}  // namespace scrydendouble

KAVO_COM_MODULE(com::creatable<scrydendouble::CScrydenDouble>(),
                com::creatable<scrydendouble::CScrydenDoubleDevice>(),
                com::creatable<scrydendouble::CScrydenDoubleMetadata>());
