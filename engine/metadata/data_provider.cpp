// The holder counts of the data providers, under the one process-wide provider lock.
#include "data_provider.h"

#include <mutex>

#include "com/bstr.h"
#include "xml_data_provider.h"

namespace metadata {
namespace {

std::mutex& providerLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

void CDataProvider::Load(std::u16string_view text) {
    Load(com::Bstr(text));
}

CDataProvider* CDataProvider::Create() {
    CDataProvider* provider = new CXmlDataProvider();
    std::lock_guard guard(providerLock());
    provider->holders_ = 1;
    return provider;
}

int32_t CDataProvider::AddRefProvider(CDataProvider* provider) {
    if (!provider) return 0;
    std::lock_guard guard(providerLock());
    return ++provider->holders_;
}

int32_t CDataProvider::ReleaseProvider(CDataProvider* provider) {
    if (!provider) return 0;
    int32_t left = 0;
    {
        std::lock_guard guard(providerLock());
        left = --provider->holders_;
    }
    // Only the release that reached 0 gets here with 0; the provider is destroyed outside the
    // lock, so a provider that holds another may give it back.
    if (left == 0) delete provider;
    return left;
}

}  // namespace metadata
