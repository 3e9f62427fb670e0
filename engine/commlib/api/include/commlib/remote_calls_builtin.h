// The five calls the library registers while it is loaded. Only the library version does
// real work in-process; the others answer TVL_NOT_SUPPORTED.
#pragma once

#include "commlib/remote_call.h"

class tvlCall_LibraryVersion : public tvlFunctionCall {
  public:
    explicit tvlCall_LibraryVersion(uint16_t number);
    TVLStatus execute() override;
    uint32_t version() const { return version_; }

  private:
    uint32_t version_ = 0;
};

class tvlCall_BeginSession : public tvlFunctionCall {
  public:
    explicit tvlCall_BeginSession(uint16_t number);
    TVLStatus execute() override { return TVL_NOT_SUPPORTED; }
};

class tvlCall_EndSession : public tvlFunctionCall {
  public:
    explicit tvlCall_EndSession(uint16_t number);
    TVLStatus execute() override { return TVL_NOT_SUPPORTED; }
};

// Port information and the error file: a value result, untyped at first.
class tvlCall_ReqPortInfo : public tvlFunctionCall {
  public:
    explicit tvlCall_ReqPortInfo(uint16_t number);
    TVLStatus execute() override { return TVL_NOT_SUPPORTED; }

  private:
    tvlValue result_;
};

class tvlCall_ReqErrorFile : public tvlFunctionCall {
  public:
    explicit tvlCall_ReqErrorFile(uint16_t number);
    TVLStatus execute() override { return TVL_NOT_SUPPORTED; }

  private:
    tvlValue result_;
};
