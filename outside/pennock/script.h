// What the Pennock stand-ins share: their script and their record, both in the Windows
// directory of the install root ($KAVO_ROOT).
//
//   PENNOCK.INI  [<function or program>] Result=<answer>  Restart=<restart flag to report>
//                [FindOEMInf] Inf=<path to report>
//   PENNOCK.LOG  one line per call: the function or program name, then its arguments, each
//                after a '|'
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pennock {

int32_t scriptInt(const char* section, const char* key, int32_t defaultValue);
std::string scriptText(const char* section, const char* key, const char* defaultValue);
void record(const std::string& name, const std::vector<std::string>& arguments);

}  // namespace pennock
