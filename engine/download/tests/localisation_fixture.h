// An install root with the XML classes registered and the service tool's English resource
// written into it, and a module object of the test's own.
#pragma once

#include <gtest/gtest.h>

#include "download/xml_com_module.h"
#include "servicetool/localisation.h"
#include "testsupport/components.h"
#include "testsupport/install_root.h"

namespace download::test {

class LocalisationTest : public ::testing::Test {
  protected:
    LocalisationTest() {
        EXPECT_EQ(testsupport::registerComponent("libkavo_xml.so"), S_OK);
        english = servicetool::writeEnglishResource(root.path());
    }

    testsupport::TempRoot root{"download"};
    std::filesystem::path english;
    CXMLComModule module;
};

}  // namespace download::test
