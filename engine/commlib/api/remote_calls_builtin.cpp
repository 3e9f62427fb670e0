// The registered calls and their constructors, which live as long as the library is loaded.
#include "commlib/remote_calls_builtin.h"

#include "commlib/value_twins.h"

tvlCall_LibraryVersion::tvlCall_LibraryVersion(uint16_t number) : tvlFunctionCall(number) {
    setSequence(1, 0);
    setResult(tvlReference(TVL_ULONG, &version_), 5);
}

TVLStatus tvlCall_LibraryVersion::execute() {
    version_ = tvlLibraryVersion();
    return TVL_NO_ERROR;
}

tvlCall_BeginSession::tvlCall_BeginSession(uint16_t number) : tvlFunctionCall(number) {
    setSequence(1, 0);
}

tvlCall_EndSession::tvlCall_EndSession(uint16_t number) : tvlFunctionCall(number) {
    setSequence(1, 0);
}

tvlCall_ReqPortInfo::tvlCall_ReqPortInfo(uint16_t number) : tvlFunctionCall(number) {
    setSequence(1, 0);
    setResult(tvlReference(TVL_REF_VALUE, &result_), 1);
}

tvlCall_ReqErrorFile::tvlCall_ReqErrorFile(uint16_t number) : tvlFunctionCall(number) {
    setSequence(1, 0);
    setResult(tvlReference(TVL_REF_VALUE, &result_), 1);
}

namespace {
// Registered in function-number order when the library loads, unregistered when it unloads.
const tvlCtor<tvlCall_LibraryVersion> remoteLibraryVersionCtor(1, "LibraryVersion");
const tvlCtor<tvlCall_BeginSession> remoteBeginSessionCtor(2, "BeginSession");
const tvlCtor<tvlCall_EndSession> remoteEndSessionCtor(3, "EndSession");
const tvlCtor<tvlCall_ReqPortInfo> remoteReqPortInfoCtor(4, "ReqPortInfo");
const tvlCtor<tvlCall_ReqErrorFile> remoteReqErrorFileCtor(5, "ReqErrorFile");
}  // namespace
