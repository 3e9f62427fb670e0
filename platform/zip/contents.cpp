/*
 * Exposes a vector of listed entries as COM objects. makeContents moves the vector into a
 * collection, and the collection's get_Item builds a fresh item around its own copy of one entry.
 * An item therefore does not depend on the collection's lifetime, and asking twice for one index
 * makes two objects.
 */
#include "contents.h"

#include "com/bstr.h"
#include "com/object.h"

namespace zipctl {
namespace {

class ContentItem : public com::Object<ContentItem, IZipContentItem> {
  public:
    explicit ContentItem(ListedEntry entry) : entry_(std::move(entry)) {}

    HRESULT get_FileName(BSTR* name) override {
        if (!name) return E_POINTER;
        *name = com::Bstr::fromUtf8(entry_.name).detach();
        return S_OK;
    }
    HRESULT get_Size(double* bytes) override {
        // A double holds whole byte counts exactly up to 2^53.
        if (!bytes) return E_POINTER;
        *bytes = double(entry_.size);
        return S_OK;
    }
    HRESULT get_Encrypted(VARIANT_BOOL* encrypted) override {
        if (!encrypted) return E_POINTER;
        *encrypted = entry_.encrypted ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

  protected:
    ~ContentItem() = default;

  private:
    ListedEntry entry_;
};

class Contents : public com::Object<Contents, IZipContents> {
  public:
    explicit Contents(std::vector<ListedEntry> entries) : entries_(std::move(entries)) {}

    HRESULT get_Count(int32_t* count) override {
        if (!count) return E_POINTER;
        *count = int32_t(entries_.size());
        return S_OK;
    }
    HRESULT get_Item(int32_t index, IZipContentItem** item) override {
        if (!item) return E_POINTER;
        *item = nullptr;
        // Indexes start at 1: with three entries, 3 reads entries_[2]. Index 0 would pass the size
        // test and wrap to a huge offset at the subtraction, so it is refused here.
        if (index < 1 || size_t(index) > entries_.size()) return DISP_E_BADINDEX;
        com::Ptr<ContentItem> made;
        HRESULT hr = com::create(made, entries_[size_t(index) - 1]);
        if (FAILED(hr)) return hr;
        // QueryInterface takes the caller's reference; the one held by made ends on return.
        return made->QueryInterface(iidOf<IZipContentItem>(), reinterpret_cast<void**>(item));
    }

  protected:
    ~Contents() = default;

  private:
    std::vector<ListedEntry> entries_;
};

}  // namespace

com::Ptr<IZipContents> makeContents(std::vector<ListedEntry> entries) {
    com::Ptr<Contents> made = com::make<Contents>(std::move(entries));
    return made.as<IZipContents>();
}

}  // namespace zipctl
