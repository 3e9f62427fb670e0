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

// Automation (IDispatch, VARIANT, SAFEARRAY).
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = hresultFromCode(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = hresultFromCode(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = hresultFromCode(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = hresultFromCode(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = hresultFromCode(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = hresultFromCode(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = hresultFromCode(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = hresultFromCode(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = hresultFromCode(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = hresultFromCode(0x8002000B);
constexpr HRESULT DISP_E_UNKNOWNLCID = hresultFromCode(0x8002000C);
constexpr HRESULT DISP_E_ARRAYISLOCKED = hresultFromCode(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT = hresultFromCode(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = hresultFromCode(0x8002000F);
constexpr HRESULT DISP_E_BADCALLEE = hresultFromCode(0x80020010);
constexpr HRESULT DISP_E_NOTACOLLECTION = hresultFromCode(0x80020011);
constexpr HRESULT DISP_E_DIVBYZERO = hresultFromCode(0x80020012);

// Structured storage and streams.
constexpr HRESULT STG_E_INVALIDFUNCTION = hresultFromCode(0x80030001);
constexpr HRESULT STG_E_FILENOTFOUND = hresultFromCode(0x80030002);
constexpr HRESULT STG_E_ACCESSDENIED = hresultFromCode(0x80030005);
constexpr HRESULT STG_E_INVALIDPOINTER = hresultFromCode(0x80030009);
constexpr HRESULT STG_E_WRITEFAULT = hresultFromCode(0x8003001D);
constexpr HRESULT STG_E_READFAULT = hresultFromCode(0x8003001E);
constexpr HRESULT STG_E_INVALIDPARAMETER = hresultFromCode(0x80030057);
constexpr HRESULT STG_E_MEDIUMFULL = hresultFromCode(0x80030070);
constexpr HRESULT STG_E_INVALIDHEADER = hresultFromCode(0x800300FB);

// Class factories, registration and activation.
constexpr HRESULT CLASS_E_NOAGGREGATION = hresultFromCode(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hresultFromCode(0x80040111);
constexpr HRESULT REGDB_E_READREGDB = hresultFromCode(0x80040150);
constexpr HRESULT REGDB_E_CLASSNOTREG = hresultFromCode(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = hresultFromCode(0x800401F0);
constexpr HRESULT CO_E_CLASSSTRING = hresultFromCode(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = hresultFromCode(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = hresultFromCode(0x800401F9);
// Self-registration of a component library failed (shares its number with
// CONNECT_E_ADVISELIMIT: both sit in the interface-defined range).
constexpr HRESULT SELFREG_E_CLASS = hresultFromCode(0x80040201);
// A stream written in a format version this code does not read.
constexpr HRESULT CO_E_INCOMPATIBLESTREAMVERSION = hresultFromCode(0x8001013B);

// Connection points.
constexpr HRESULT CONNECT_E_NOCONNECTION = hresultFromCode(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = hresultFromCode(0x80040201);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = hresultFromCode(0x80040202);

// Cryptographic messages.
constexpr HRESULT CRYPT_E_UNKNOWN_ALGO = hresultFromCode(0x80091002);
constexpr HRESULT CRYPT_E_OID_FORMAT = hresultFromCode(0x80091003);
constexpr HRESULT CRYPT_E_UNEXPECTED_ENCODING = hresultFromCode(0x80091005);
