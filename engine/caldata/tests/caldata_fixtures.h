// What the calibration-data tests share: the build tree's registry store (where the build
// registered Ambrel, the message services, Gaffel and the XML classes), the three classes
// made by ProgID, the error information a failed call leaves on the thread, and an object
// whose life a test can watch.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caldata/collection.h"
#include "caldata/sets_of_requests.h"
#include "com/activation.h"
#include "com/object.h"
#include "com/variant.h"
#include "kernel/assign_msg_group.h"
#include "testsupport/install_root.h"
#include "testsupport/thread_error.h"

namespace caldata::test {

// The thread's error information with the HRESULT the failed call returned.
struct ThreadError {
    HRESULT hr = S_OK;
    GUID guid{};
    std::string source;
    std::vector<std::string> chain;  // the raise's text first, then one method name per hop
};
inline ThreadError takeThreadError(HRESULT hr) {
    const testsupport::ThreadError taken = testsupport::takeThreadError();
    ThreadError out{hr, taken.guid, taken.source, {}};
    for (const testsupport::ChainRecord& record : taken.chain)
        out.chain.push_back(record.description);
    return out;
}

// Checks a failed call: its HRESULT, the raised text, the hop and where the error came from.
inline void expectRaised(HRESULT got, HRESULT hr, const std::string& text, const std::string& hop,
                         REFIID iid, const std::string& source) {
    ThreadError error = takeThreadError(got);
    EXPECT_EQ(error.hr, hr);
    EXPECT_EQ(error.chain, (std::vector<std::string>{text, hop}));
    EXPECT_EQ(error.guid, iid);
    EXPECT_EQ(error.source, source);
}

// An object that says when it is gone.
class Watched : public com::Object<Watched, IQzAssignMsgGroup> {
  public:
    explicit Watched(bool* gone = nullptr) : gone_(gone) {}
    HRESULT get_Group(int32_t* group) override { return *group = 0, S_OK; }
    HRESULT put_Group(int32_t) override { return S_OK; }

  protected:
    ~Watched() {
        if (gone_) *gone_ = true;
    }

  private:
    bool* gone_;
};

// A list that is an IQzCollection but no collection of the system's kind: it has no
// management part.
class ForeignList : public com::Object<ForeignList, IQzCollection> {
  public:
    HRESULT get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
    HRESULT get_Count(int32_t* count) override { return *count = 0, S_OK; }
    HRESULT get_Item(VARIANT, VARIANT*) override { return E_INVALIDARG; }
    HRESULT Add(VARIANT) override { return E_NOTIMPL; }
    HRESULT Insert(VARIANT, VARIANT) override { return E_NOTIMPL; }
    HRESULT Remove(VARIANT, VARIANT*) override { return E_NOTIMPL; }
    HRESULT Clear() override { return E_NOTIMPL; }

  protected:
    ~ForeignList() = default;
};

inline VARIANT_BOOL dirtyOf(IQzManageCollection* c) {
    VARIANT_BOOL dirty = 1;
    EXPECT_EQ(c->get_Dirty(&dirty), S_OK);
    return dirty;
}
inline VARIANT_BOOL dirtyOf(IQzManageSetRequest* set) {
    VARIANT_BOOL dirty = 1;
    EXPECT_EQ(set->get_Dirty(&dirty), S_OK);
    return dirty;
}

class CaldataTest : public ::testing::Test {
  protected:
    CaldataTest() { SetErrorInfo(0, nullptr); }

    template <class I>
    static com::Ptr<I> create(const char* progId) {
        com::Ptr<I> out;
        EXPECT_EQ(com::createInstance(progId, out), S_OK) << progId;
        return out;
    }
    static com::Ptr<IQzCollection> newCollection() {
        return create<IQzCollection>("Halvard.QzCollection");
    }
    // A collection holding the given 32-bit values.
    static com::Ptr<IQzCollection> collectionOf(std::initializer_list<int32_t> values) {
        com::Ptr<IQzCollection> c = newCollection();
        for (int32_t v : values) EXPECT_EQ(c->Add(com::Variant(v).get()), S_OK);
        return c;
    }
    // The 32-bit values a collection holds, in index order ("?" stands for any other type).
    static std::vector<int32_t> valuesOf(IQzCollection* c) {
        std::vector<int32_t> out;
        int32_t count = 0;
        EXPECT_EQ(c->get_Count(&count), S_OK);
        for (int32_t i = 0; i < count; ++i) {
            com::Variant item;
            EXPECT_EQ(c->get_Item(com::Variant(i).get(), item.out()), S_OK);
            out.push_back(item.vt() == VT_I4 ? item.get().lVal : -999);
        }
        return out;
    }

    testsupport::BuildRootScope root_;
};

}  // namespace caldata::test
