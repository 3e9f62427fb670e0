// The frame's test plug-in (libtestplug.so) as a host sees it.
#pragma once

#include "plugintest/plugin_copy.h"
#include "testsupport/build_paths.h"

namespace frame_test {

class PluginCopy : public plugintest::PluginCopy {
  protected:
    PluginCopy() : plugintest::PluginCopy(KAVO_TEST_PLUGIN, "libtestplug.so") {}
};

}  // namespace frame_test
