// The administration-trace module and function name of a program step's operation.
#pragma once

#include <cstdint>

namespace kavolib::interp {

struct OperationName {
    const char* module;
    const char* function;
};

// op: the step's op word; simulated: the simulated interface table is in use.
OperationName operationName(uint16_t op, bool simulated);

}  // namespace kavolib::interp
