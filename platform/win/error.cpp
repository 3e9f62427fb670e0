/*
 * Keeps a separate last-error code for each thread, initially ERROR_SUCCESS.
 */
#include "win/error.h"

namespace win {
namespace {
thread_local uint32_t tlsLastError = ERROR_SUCCESS;
}

uint32_t lastError() { return tlsLastError; }
void setLastError(uint32_t code) { tlsLastError = code; }

}  // namespace win
