// Helpers of the component-level tests: documents made directly from the library's classes,
// a private install root per test, and short ways to pass texts.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "com/bstr.h"
#include "com/ptr.h"
#include "com/variant.h"
#include "dom_document.h"
#include "win/install_root.h"
#include "xml/dom.h"

namespace xml::test {

inline com::Ptr<IXMLDOMDocument> newDocument() {
    com::Ptr<IXMLDOMDocument> doc;
    EXPECT_EQ(createAs<DomDocument>(doc.put()), S_OK);
    return doc;
}

inline com::Ptr<IXMLDOMDocument> loaded(const std::string& text) {
    com::Ptr<IXMLDOMDocument> doc = newDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(doc->loadXML(com::Bstr::fromUtf8(text), &ok), S_OK) << text;
    EXPECT_EQ(ok, VARIANT_TRUE);
    return doc;
}

inline std::string utf8(const com::Bstr& b) {
    return b.utf8();
}

// The text of a BSTR-returning member: `textOf([&](BSTR* b) { return node->get_text(b); })`.
template <class F>
std::string textOf(F&& get) {
    com::Bstr b;
    EXPECT_TRUE(SUCCEEDED(get(b.out())));
    return b.utf8();
}

// A fresh install root for the test, removed at its end.
class TempRoot {
  public:
    TempRoot() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("kavo_xml_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" +
                 info->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        win::setInstallRoot(path_);
    }
    ~TempRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace xml::test
