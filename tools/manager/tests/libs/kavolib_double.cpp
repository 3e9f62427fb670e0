// A stand-in for the interface API's firmware load: it records the calls it gets (one line
// each) and answers 0, or the result a test set for a call.
#include <cstdint>
#include <map>
#include <string>

#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string calls;
std::map<std::string, int32_t> results;

int32_t record(const std::string& call, const std::string& name) {
    calls += call + "\n";
    const auto it = results.find(name);
    return it == results.end() ? 0 : it->second;
}

}  // namespace

DOUBLE_EXPORT int32_t KavoAdmInit() {
    return record("AdmInit", "AdmInit");
}
DOUBLE_EXPORT int32_t KavoAdmEnd() {
    return record("AdmEnd", "AdmEnd");
}
DOUBLE_EXPORT int32_t KavoAdmActivate() {
    return record("AdmActivate", "AdmActivate");
}
DOUBLE_EXPORT int32_t KavoAdmDeactivate() {
    return record("AdmDeactivate", "AdmDeactivate");
}
DOUBLE_EXPORT int32_t KavoInit(int32_t* handle, const char* unit, const char* application) {
    *handle = 3;
    return record(std::string("Init(") + (unit ? unit : "null") + "," +
                      (application ? application : "null") + ")",
                  "Init");
}
DOUBLE_EXPORT int32_t KavoEnd(int32_t handle) {
    return record("End(" + std::to_string(handle) + ")", "End");
}
DOUBLE_EXPORT int32_t KavoLoad(int32_t handle, int32_t mode) {
    return record("Load(" + std::to_string(handle) + "," + std::to_string(mode) + ")", "Load");
}

// For the tests.
DOUBLE_EXPORT const char* KavoDoubleCalls() {
    return calls.c_str();
}
DOUBLE_EXPORT void KavoDoubleAnswer(const char* name, int32_t result) {
    results[name] = result;
}
