// What the metadata tests share: the build tree's registry store (where the build registered
// the collection, the message services, the logger, Gaffel and the XML classes), loaded
// providers, a provider that counts and can fail the reads it forwards, and the failures a
// call leaves.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/object.h"
#include "com/variant.h"
#include "data_provider.h"
#include "kernel_testsupport/message_recorder.h"
#include "metadata/metadata.h"
#include "testsupport/install_root.h"
#include "testsupport/thread_error.h"

namespace metadata::test {

// The descriptions of the provider's and the records' failures.
inline constexpr char kNotAvailable[] = "The requested information is not available with Metadata";
inline constexpr char kInvalidPointer[] = "Invalid Pointer.";

// One provider reference, given back at the end of the scope.
class ProviderRef {
  public:
    explicit ProviderRef(CDataProvider* provider = nullptr) : provider_(provider) {}
    ~ProviderRef() { CDataProvider::ReleaseProvider(provider_); }
    ProviderRef(const ProviderRef&) = delete;
    ProviderRef& operator=(const ProviderRef&) = delete;
    CDataProvider* get() const { return provider_; }
    CDataProvider* operator->() const { return provider_; }
    CDataProvider* release() { return std::exchange(provider_, nullptr); }

  private:
    CDataProvider* provider_;
};

// A new provider loaded with the text (a document or a file path).
inline CDataProvider* loadedProvider(std::u16string_view text) {
    ProviderRef provider(CDataProvider::Create());
    provider->Load(text);
    return provider.release();
}
inline CDataProvider* loadedProvider(const std::string& ansi) {
    return loadedProvider(com::Bstr(ansi).view());
}

// Forwards to a loaded provider; counts the named reads (GetValue with a name) and fails the
// next `failures[name]` of them with E_FAIL. Says when it is destroyed.
class CountingProvider final : public CDataProvider {
  public:
    // Over `inner` (whose reference it takes), with one holder: the caller's.
    static CountingProvider* over(CDataProvider* inner, bool* destroyed = nullptr) {
        auto* provider = new CountingProvider(inner, destroyed);
        AddRefProvider(provider);
        return provider;
    }

    int reads(std::u16string_view name) {
        std::lock_guard guard(lock_);
        return reads_[std::u16string(name)];
    }
    void failNext(std::u16string_view name, int times = 1) {
        std::lock_guard guard(lock_);
        failures_[std::u16string(name)] = times;
    }

    com::Variant ExtractItem(std::u16string_view name, int32_t index) override {
        return inner_->ExtractItem(name, index);
    }
    com::Ptr<IQzCollection> ExtractItem(std::u16string_view name) override {
        return inner_->ExtractItem(name);
    }
    com::Variant ExtractItem(const VARIANT& item, std::u16string_view name,
                             int32_t index) override {
        return inner_->ExtractItem(item, name, index);
    }
    com::Ptr<IQzCollection> ExtractItem(const VARIANT& item, std::u16string_view name) override {
        return inner_->ExtractItem(item, name);
    }
    com::Variant GetValue(const VARIANT& item, VARTYPE type) override {
        return inner_->GetValue(item, type);
    }
    com::Variant GetValue(const VARIANT& item, std::u16string_view name, VARTYPE type) override {
        {
            std::lock_guard guard(lock_);
            ++reads_[std::u16string(name)];
            int& failing = failures_[std::u16string(name)];
            if (failing > 0) {
                --failing;
                throw com::ComError(E_FAIL);
            }
        }
        return inner_->GetValue(item, name, type);
    }
    int32_t GetChildCount(const VARIANT& item) override { return inner_->GetChildCount(item); }
    com::Ptr<IQzCollection> GetValues(IQzCollection* items) override {
        return inner_->GetValues(items);
    }
    com::Ptr<IQzCollection> GetChildValues(IQzCollection* items,
                                           std::u16string_view name) override {
        return inner_->GetChildValues(items, name);
    }
    com::Variant FindItem(IQzCollection* items, std::u16string_view name,
                          const VARIANT& key) override {
        return inner_->FindItem(items, name, key);
    }
    using CDataProvider::Load;
    void Load(BSTR text) override { inner_->Load(text); }

  private:
    CountingProvider(CDataProvider* inner, bool* destroyed)
        : inner_(inner), destroyed_(destroyed) {}
    ~CountingProvider() override {
        if (destroyed_) *destroyed_ = true;
    }

    ProviderRef inner_;
    bool* destroyed_;
    std::mutex lock_;
    std::map<std::u16string, int> reads_;
    std::map<std::u16string, int> failures_;
};

// A failure: its HRESULT, its interface and the descriptions of its chain, raise first.
struct Failure {
    HRESULT hr = S_OK;
    GUID guid{};
    std::vector<std::string> chain;
};
inline Failure failureOf(const com::ComError& error) {
    Failure out{error.hr(), error.guid(), {}};
    for (const testsupport::ChainRecord& record :
         testsupport::chainRecords(error.description().ansi()))
        out.chain.push_back(record.description);
    return out;
}
// What a call threw; S_OK when it threw nothing.
template <class Call>
Failure thrownBy(Call&& call) {
    try {
        call();
    } catch (const com::ComError& error) {
        return failureOf(error);
    }
    return {};
}
// What a failed interface method left on the thread.
inline Failure threadFailure(HRESULT hr) {
    const testsupport::ThreadError taken = testsupport::takeThreadError();
    Failure out{hr, taken.guid, {}};
    for (const testsupport::ChainRecord& record : taken.chain)
        out.chain.push_back(record.description);
    return out;
}

// The collection's elements, in order.
inline std::vector<com::Variant> elementsOf(IQzCollection* c) {
    std::vector<com::Variant> out;
    int32_t count = 0;
    EXPECT_EQ(c->get_Count(&count), S_OK);
    for (int32_t i = 0; i < count; ++i) {
        com::Variant v;
        EXPECT_EQ(c->get_Item(com::Variant(i).get(), v.out()), S_OK);
        out.push_back(v);
    }
    return out;
}

// A text as the tests compare it, "<null>" for a null one.
inline std::string text(const com::Bstr& b) {
    return b.isNull() ? "<null>" : b.ansi();
}

// The texts of a collection, a product record standing for its identifier.
inline std::vector<std::string> textsOf(IQzCollection* c) {
    std::vector<std::string> out;
    for (const com::Variant& v : elementsOf(c)) {
        com::Bstr text;
        if (v.vt() == VT_BSTR)
            text = com::Bstr::copyOf(v.get().bstrVal);
        else if (v.vt() == VT_DISPATCH)
            com::Ptr<IDispatch>(v.get().pdispVal).as<IQzProductInfo>()->get_ProductID(text.out());
        out.push_back(text.isNull() ? "<not text>" : text.ansi());
    }
    return out;
}

using kernel::testsupport::MessageRecorder;
using Seen = kernel::testsupport::SeenMessage;

class MetadataTest : public ::testing::Test {
  protected:
    MetadataTest() { SetErrorInfo(0, nullptr); }

    testsupport::BuildRootScope root_;
};

}  // namespace metadata::test
