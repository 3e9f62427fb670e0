// Result codes as the component interfaces speak them. Every interface method returns an
// HRESULT: bit 31 set means failure. The system's own 0x8004xxxx codes live with the
// components that define them; this header holds the platform's codes the components use.
#pragma once

#include <cstdint>

using HRESULT = int32_t;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr HRESULT hresultFromCode(uint32_t code) { return static_cast<HRESULT>(code); }
// The HRESULT that carries a platform error number (facility 7).
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t err) {
    return err == 0 ? 0 : static_cast<HRESULT>((err & 0xFFFF) | 0x80070000u);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;

constexpr HRESULT E_NOTIMPL = hresultFromCode(0x80004001);
constexpr HRESULT E_NOINTERFACE = hresultFromCode(0x80004002);
constexpr HRESULT E_POINTER = hresultFromCode(0x80004003);
constexpr HRESULT E_ABORT = hresultFromCode(0x80004004);
constexpr HRESULT E_FAIL = hresultFromCode(0x80004005);
constexpr HRESULT E_UNEXPECTED = hresultFromCode(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = hresultFromCode(0x80070005);
constexpr HRESULT E_HANDLE = hresultFromCode(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = hresultFromCode(0x8007000E);
constexpr HRESULT E_INVALIDARG = hresultFromCode(0x80070057);
