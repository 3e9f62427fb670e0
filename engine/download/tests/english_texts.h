// The service tool's English texts loaded through the localisation base into a module, so the
// messages a test sees can be told apart: a module of the test's own, or the process-wide one
// the calibrators read. The module lets go of them when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "calibrate_ecm_texts.h"
#include "com/bstr.h"

#include "download/com_i18n.h"
#include "download/xml_com_module.h"
#include "servicetool/localisation.h"
#include "testsupport/components.h"
#include "testsupport/install_root.h"

namespace download::test {

// The service tool's English text of string `number`: what a calibrator shows for it once the
// texts are loaded.
inline std::string englishOf(uint32_t number) {
    return servicetool::englishText(number);
}

// The process-wide module's resource string `number`, as the calibrators read it.
inline std::string resourceText(uint32_t number) {
    BSTR text = nullptr;
    LoadResourceString(number, &text);
    std::string narrow = com::bstrToAnsi(text);
    SysFreeString(text);
    return narrow;
}

class EnglishTexts {
  public:
    explicit EnglishTexts(CXMLComModule& module) : module_(module) {
        EXPECT_EQ(testsupport::registerComponent("libkavo_xml.so"), S_OK);
        EXPECT_EQ(
            servicetool::installLocalisation(servicetool::writeEnglishResource(root_.path()), "EN"),
            0u);
        i18n_ = std::make_unique<CComI18n>(kCalDownloadClassId, module_);
        EXPECT_TRUE(module_.IsXMLResourceLoaded());
    }
    ~EnglishTexts() { module_.ReleaseXMLResource(); }
    EnglishTexts(const EnglishTexts&) = delete;
    EnglishTexts& operator=(const EnglishTexts&) = delete;

  private:
    testsupport::TempRoot root_{"texts"};
    CXMLComModule& module_;
    std::unique_ptr<CComI18n> i18n_;
};

}  // namespace download::test
