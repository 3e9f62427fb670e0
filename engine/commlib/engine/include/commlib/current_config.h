// The current configuration's in-process implementation, held (with the configuration lock)
// until the scope ends. Take it after the locks of the objects in hand, never before them: a
// posting source takes the configuration lock under its own.
#pragma once

#include "commlib/config.h"
#include "commlib/config_imp.h"
#include "commlib/local_config.h"

class tvlCurrentConfig {
  public:
    tvlCurrentConfig() : config_(tvlConfig::get()) {}
    ~tvlCurrentConfig() {
        if (config_ != nullptr) tvlConfig::release(config_);
    }
    tvlCurrentConfig(const tvlCurrentConfig&) = delete;
    tvlCurrentConfig& operator=(const tvlCurrentConfig&) = delete;

    tvlLocalConfig* local() const {
        return config_ != nullptr && config_->obj() != nullptr ? config_->obj()->localImp()
                                                               : nullptr;
    }

  private:
    tvlConfig* config_;
};
