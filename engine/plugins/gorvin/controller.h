// The frame every object controller shares: one method number in, one library call out.
//
// dispatch pops the arguments (the object handle first, then in the order of the method's
// table), looks the objects up, writes the Run line, writes "==> " and "<== " around the
// library call, lists what the call returned and pushes the results. Failures throw
// CInterfaceException: 76 for a method the controller does not offer, 73 for a missing
// single object, an unknown handle or an argument of the wrong kind, 75 for the stack rule.
// A library status is a result, never a failure.
//
// Integers are read as the value's 32 bits, or its low 16 or 8 bits; results are pushed as
// VALUE_TYPE_ULONG widened to 32 bits (16-bit booleans with their sign).
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "handle_table.h"

namespace frame {
class CStringValue;
}

namespace gorvin {

class CTvlInterface;
class TvlLibrary;

// How a table row reads an integer argument: not at all, as its low 16 bits or as 32 bits.
enum class Width : uint8_t { None, Short, Long };

class CController {
  public:
    CController(CTvlInterface& face, std::string className);
    virtual ~CController() = default;
    CController(const CController&) = delete;
    CController& operator=(const CController&) = delete;

    virtual void dispatch(uint16_t method) = 0;
    const std::string& className() const { return className_; }

  protected:
    uint32_t popLong();
    uint16_t popShort();
    uint8_t popByte();
    // The argument as the row reads it; 0 for none.
    uint32_t popInteger(Width width);
    std::vector<uint8_t> popBytes();
    // A VALUE_TYPE_FLOAT or VALUE_TYPE_DOUBLE argument.
    double popDouble();
    float popFloat();

    // "Run <funcId> (Controller::dispatch)".
    void runLine(const char* funcId);
    // "==> tvlX::member" / "<== tvlX::member" of a single object, and the call line of a
    // listed object with its handle: "==> tvlX(<handle>)::member".
    void callLine(const char* libraryClass, const char* member);
    void callLine(const char* libraryClass, uint32_t handle, const char* member);
    void returnLine(const char* libraryClass, const char* member);
    // "==  tvlX(<handle>)::member (no function)": an action of the plug-in's own.
    void noFunctionLine(const char* libraryClass, uint32_t handle, const char* member);
    // The call between its two lines; the call's result.
    template <class Call>
    auto call(const char* libraryClass, const char* member, Call&& body) {
        callLine(libraryClass, member);
        return runAndReturn(libraryClass, member, body);
    }

    // The same for a listed object, its handle in the call line.
    template <class Call>
    auto call(const char* libraryClass, uint32_t handle, const char* member, Call&& body) {
        callLine(libraryClass, handle, member);
        return runAndReturn(libraryClass, member, body);
    }
    // The body, then its return line; the body's result.
    template <class Call>
    auto runAndReturn(const char* libraryClass, const char* member, Call& body) {
        if constexpr (std::is_void_v<std::invoke_result_t<Call>>) {
            body();
            returnLine(libraryClass, member);
        } else {
            auto result = body();
            returnLine(libraryClass, member);
            return result;
        }
    }

    void pushLong(uint32_t value);
    void pushLong(int32_t kind, uint32_t value);
    void pushReal(int32_t kind, double value);
    // A 16-bit yes/no, sign-extended.
    void pushBoolean(int16_t value) { pushLong(static_cast<uint32_t>(int32_t{value})); }
    void pushBytes(const uint8_t* bytes, size_t count);
    // A dependency check's status, then its count: 0 when the check failed, for the library
    // writes the count only on success.
    void pushCheck(int32_t status, uint16_t count);

    [[noreturn]] void invalidFunction() const;
    [[noreturn]] void objectMissing() const;

    CTvlInterface& face() const { return face_; }
    TvlLibrary& tvl() const;

  private:
    CTvlInterface& face_;
    std::string className_;
};

// A controller of listed objects: the handles the host may name through it.
class CListController : public CController {
  public:
    CListController(CTvlInterface& face, std::string className, HandleTable& table)
        : CController(face, std::move(className)), list_(table) {}

    // The listed object of the handle; 73 "Exception (<class>::getObject): Object not found".
    void* getObject(uint32_t handle) const;
    // Takes the handle out of the list; its object, or 73
    // "Exception (<class>::removeFromList): Object not found".
    void* removeFromList(uint32_t handle);
    // The handle of the object, listed from now on (key: the address the table knows it by).
    uint32_t add(const void* key, void* object) { return list_.add(key, object); }
    void clear() { list_.clear(); }
    std::vector<void*> objects() const { return list_.objects(); }
    size_t size() const { return list_.size(); }

  private:
    ObjectList list_;
};

}  // namespace gorvin
