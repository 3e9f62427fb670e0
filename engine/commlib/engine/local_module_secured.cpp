// The data source of a secured module: a module of a Wend 4.5 product reached through the
// secured session of the device-control component's device. Its calibration data server
// ("Halvard.QzAmbrel") resolves parameters against the tree of the module's production
// configuration and reads and writes them through a data access ("Halvard.QzHarnix") whose data
// source is the session's device. The module keeps the server for its life; destroying it ends
// the session and closes the device.
//
// Everything here runs under the module's lock on the thread that made the module.
#include <cstring>

#include "caldata/ambrel.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "commlib/current_config.h"
#include "commlib/item.h"
#include "commlib/local_config.h"
#include "commlib/module.h"
#include "commlib/module_imp.h"
#include "commlib/port.h"
#include "commlib/secured_module_error.h"
#include "commlib/symbolic_tree_cache.h"
#include "device/vorn_request.h"
#include "device/wnx_device.h"
#include "image/harnix.h"

namespace {

constexpr uint32_t kSecuredComponentContexts =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
constexpr char kSetupAmbrel[] = "tvlLocalModule::_setupAmbrel";
constexpr char kNoProductionConfig[] =
    "tvlCacheSymbolicTree::loadPCFGIntoSymTree: Error: Failed extracting the production config "
    "file.";

std::string securedDataDirectory() {
    tvlCurrentConfig config;
    if (config.local() == nullptr) return {};
    const char* path = config.local()->getFilePath().asText();
    return path != nullptr ? path : "";
}

// The session's device behind the server: data access, its data source, the device.
com::Ptr<IQzWnxDevice> securedDeviceOf(IQzAmbrel* server) {
    com::Ptr<IQzHarnix> harnix;
    com::check(server->get_Harnix(harnix.put()));
    if (harnix == nullptr) throw com::ComError(E_POINTER);
    com::Ptr<IDispatch> source;
    com::check(harnix->get_DataSource(source.put()));
    com::Ptr<IQzWnxDevice> device;
    com::check(source.query(device));
    return device;
}

}  // namespace

void tvlLocalModule::setupSecured(const _SessionInitStruct& session, const char* productId,
                                  IQzWnxDevice* device) {
    session_ = session;
    productId_ = productId != nullptr ? productId : "";
    setupAmbrel();
    if (tvlPort* p = port()) p->setIsVornConnection(1);
    com::Ptr<IDispatch> dispatch;
    if (device != nullptr) {
        const HRESULT hr = device->QueryInterface(iidOf<IDispatch>(), dispatch.putVoid());
        if (FAILED(hr) && hr != E_NOINTERFACE) com::check(hr);
    }
    if (dataServer_ == nullptr) throw com::ComError(E_POINTER);
    com::Ptr<IQzHarnix> harnix;
    com::check(dataServer_->get_Harnix(harnix.put()));
    if (harnix == nullptr) throw com::ComError(E_POINTER);
    com::check(harnix->put_DataSource(dispatch.get()));
    if (typeItem_ != nullptr) {
        // The module learns its type from the library, as a plain module's first write. A
        // desired value that could not be set writes nothing: the write would send whatever
        // the item held before in its place.
        beginInternal();
        if (typeItem_->setDesiredValue(tvlValue(static_cast<unsigned short>(type_))) ==
            TVL_NO_ERROR)
            write();
        endInternal();
    }
}

void tvlLocalModule::setupAmbrel() {
    com::Ptr<IQzAmbrel> server;
    HRESULT hr =
        com::createInstance("Halvard.QzAmbrel", server, nullptr, kSecuredComponentContexts);
    if (FAILED(hr))
        throw tvlSecuredModuleError(
            tvlSecuredCreationText(kSetupAmbrel, hr, "Failed creating the Ambrel"));
    dataServer_ = server;
    com::check(server->put_Configuration(com::Bstr("<Wend_Level>Wend45</Wend_Level>")));
    com::Ptr<IQzSymbolicTree> tree =
        tvlCacheSymbolicTree::instance().getSymbolicTree(securedDataDirectory(), productId_);
    if (tree == nullptr) {
        dataServer_.reset();
        throw tvlSecuredModuleError(kNoProductionConfig);
    }
    com::Ptr<IQzHarnix> harnix;
    hr = com::createInstance("Halvard.QzHarnix", harnix, nullptr, kSecuredComponentContexts);
    if (FAILED(hr))
        throw tvlSecuredModuleError(
            tvlSecuredCreationText(kSetupAmbrel, hr, "Failed creating the data access component"));
    com::check(server->put_Harnix(harnix));
    com::Ptr<IQzSymbolicTree> symbolic;
    com::check(tree.query(symbolic));
    com::check(server->put_SymbolicTree(symbolic));
}

void* tvlLocalModule::getDataSource(const GUID& interfaceId) {
    if (dataServer_ == nullptr) return nullptr;  // a plain module has none
    try {
        if (interfaceId == iidOf<IQzAmbrel>()) {
            void* out = nullptr;
            return SUCCEEDED(dataServer_->QueryInterface(interfaceId, &out)) ? out : nullptr;
        }
        if (interfaceId == iidOf<IQzWnxDevice>()) return securedDeviceOf(dataServer_).detach();
    } catch (const com::ComError&) {
    }
    return nullptr;
}

TVLStatus tvlLocalModule::pingDataServer() {
    try {
        com::Ptr<IQzCalEntity> entity;
        com::check(dataServer_->GetEntityByName(nullptr, com::Bstr("ConfigFile._Product_ID"),
                                                entity.put()));
        com::Ptr<IQzCalAddressableEntity> addressable;
        if (FAILED(entity.query(addressable)) || addressable == nullptr) return TVL_NOT_SUPPORTED;
        // Read from the module; the value itself is not wanted.
        com::Variant data;
        com::check(addressable->get_RawData(data.out()));
        return TVL_NO_ERROR;
    } catch (const com::ComError&) {
        return TVL_NOT_SUPPORTED;
    }
}

void tvlLocalModule::closeSecuredSession() {
    if (dataServer_ == nullptr) return;
    try {
        com::Ptr<IQzWnxDevice> device = securedDeviceOf(dataServer_);
        com::Ptr<IQzVornSession> session;
        com::check(device.query(session));
        com::check(session->Disconnect());
        com::check(device->Close());
    } catch (const com::ComError&) {
        // The module goes whatever the device answers.
    }
}
