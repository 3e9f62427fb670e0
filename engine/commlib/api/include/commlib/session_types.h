// What a caller of secured modules hands the library: the tool's family, the password's kind,
// the security domain a module answers, the session record of a system, and the key that lets
// a caller switch a module's dependency checks off.
//
// The library passes the enumerations through without reading them. The dependency-override
// key guards against switching the checks off by accident; it is no secret.
#pragma once

#include <cstdint>

enum _ToolFamilyEnum : int32_t {
    TVL_TOOL_FAMILY_NONE = 0,
    TVL_TOOL_FAMILY_PRODUCTION = 1,
    TVL_TOOL_FAMILY_SERVICE = 2,
    TVL_TOOL_FAMILY_ENGINEERING = 3
};

enum _PasswordTypeEnum : int32_t {
    TVL_PASSWORD_NONE = 0,
    TVL_PASSWORD_TEXT = 1,
    TVL_PASSWORD_KEY = 2
};

enum _SecurityDomainEnum : int32_t {
    TVL_SECURITY_DOMAIN_NONE = 0,
    TVL_SECURITY_DOMAIN_SERVICE = 1,
    TVL_SECURITY_DOMAIN_FACTORY = 2
};

#pragma pack(push, 1)
// The settings of a secured session, copied whole.
struct _SessionInitStruct {
    _ToolFamilyEnum toolFamily = TVL_TOOL_FAMILY_SERVICE;
    uint16_t toolId = 0;
    uint32_t toolInstance = 0;
    uint32_t toolVersion = 0;
    char password[7] = {};  // at most 6 characters and the NUL
    _PasswordTypeEnum passwordType = TVL_PASSWORD_TEXT;
    uint16_t securityLevel = 1;
    int16_t debugSession = 0;
};
#pragma pack(pop)

// tvlModule::depDisable switches the dependency checks off only with this key.
constexpr uint32_t TVL_DEP_OVERRIDE_KEY = 0x13862B6Au;
