/*
 * Turns host arguments into plain integers, reals and bytes, and turns results back into frame
 * values. Arguments and results both pass through the interface object, which also writes the
 * trace lines, so a controller holds no stack of its own. Each pop consumes one argument, which
 * makes the order of the pop calls part of every method's contract. The list controller's lookups
 * throw instead of returning null, so dispatch code can use their result directly.
 */
#include "controller.h"

#include <algorithm>
#include <memory>

#include "frame/interface_exception.h"
#include "frame/value.h"
#include "sarabel/plugin_api.h"
#include "trace_levels.h"
#include "tvl_interface.h"

namespace gorvin {

CController::CController(CTvlInterface& face, std::string className)
    : face_(face), className_(std::move(className)) {}

TvlLibrary& CController::tvl() const {
    return face_.tvl();
}

uint32_t CController::popLong() {
    return frame::CLongValue(face_.popArgument()).value();
}

// Higher bits are dropped without an error: 0x12345 is read as 0x2345.
uint16_t CController::popShort() {
    return frame::CLongValue(face_.popArgument()).low16();
}

uint8_t CController::popByte() {
    return frame::CLongValue(face_.popArgument()).low8();
}

// Width::None leaves the argument stack untouched, so a table row can name fewer arguments than it
// has columns.
uint32_t CController::popInteger(Width width) {
    if (width == Width::Short) return popShort();
    if (width == Width::Long) return popLong();
    return 0;
}

// Copies by length and not up to a terminator, so zero bytes inside the argument survive. The copy
// is needed because the string value ends with this function.
std::vector<uint8_t> CController::popBytes() {
    frame::CStringValue text(face_.popArgument());
    return std::vector<uint8_t>(text.data(), text.data() + text.length());
}

double CController::popDouble() {
    return frame::CDoubleValue(face_.popArgument()).value();
}

float CController::popFloat() {
    return frame::CDoubleValue(face_.popArgument()).singleValue();
}

void CController::runLine(const char* funcId) {
    face_.traceLine(kLevelRun, "Run %s (Controller::dispatch)\n", funcId);
}

void CController::callLine(const char* libraryClass, const char* member) {
    face_.traceLine(kLevelCall, "==> %s::%s\n", libraryClass, member);
}

// The cast makes the argument match %lu, as uint32_t need not be unsigned long on every platform.
void CController::callLine(const char* libraryClass, uint32_t handle, const char* member) {
    face_.traceLine(kLevelCall, "==> %s(%lu)::%s\n", libraryClass,
                    static_cast<unsigned long>(handle), member);
}

void CController::returnLine(const char* libraryClass, const char* member) {
    face_.traceLine(kLevelCall, "<== %s::%s\n", libraryClass, member);
}

void CController::noFunctionLine(const char* libraryClass, uint32_t handle, const char* member) {
    face_.traceLine(kLevelCall, "==  %s(%lu)::%s (no function)\n", libraryClass,
                    static_cast<unsigned long>(handle), member);
}

void CController::pushLong(uint32_t value) {
    pushLong(frame::VALUE_TYPE_ULONG, value);
}

void CController::pushLong(int32_t kind, uint32_t value) {
    face_.pushResult(std::make_unique<frame::CLongValue>(kind, value));
}

void CController::pushReal(int32_t kind, double value) {
    face_.pushResult(std::make_unique<frame::CDoubleValue>(kind, value));
}

// Cuts the data at the string value's buffer size without reporting it. The minimum is taken as
// size_t before the cast, so a huge count cannot turn into a negative length.
void CController::pushBytes(const uint8_t* bytes, size_t count) {
    const auto length = static_cast<int32_t>(
        std::min<size_t>(count, static_cast<size_t>(frame::CStringValue::kBufferSize)));
    face_.pushResult(std::make_unique<frame::CStringValue>(bytes, length));
}

// Pushes two results in every case, so the host can pop the same number whatever happened. Status
// 0 with count 3 gives 0 and 3; status 5 gives 5 and 0.
void CController::pushCheck(int32_t status, uint16_t count) {
    pushLong(static_cast<uint32_t>(status));
    pushLong(status == 0 ? count : 0);
}

// The class name goes into the text, as in "Exception (CTvlConfigController::dispatch): Invalid
// function".
void CController::invalidFunction() const {
    throw frame::CInterfaceException(sarabel::kErrorInvalidMethod,
                                     "Exception (" + className_ + "::dispatch): Invalid function");
}

void CController::objectMissing() const {
    throw frame::CInterfaceException(
        sarabel::kErrorGeneral, "Exception (" + className_ + "::dispatch): TVL-object is missing");
}

// A null from the list means the handle is not listed, so callers may cast the result without a
// null test.
void* CListController::getObject(uint32_t handle) const {
    void* object = list_.find(handle);
    if (object == nullptr)
        throw frame::CInterfaceException(
            sarabel::kErrorGeneral, "Exception (" + className() + "::getObject): Object not found");
    return object;
}

// Only the list entry goes; the object is handed back undestroyed, and what becomes of it is up to
// the caller.
void* CListController::removeFromList(uint32_t handle) {
    void* object = list_.remove(handle);
    if (object == nullptr)
        throw frame::CInterfaceException(
            sarabel::kErrorGeneral,
            "Exception (" + className() + "::removeFromList): Object not found");
    return object;
}

}  // namespace gorvin
