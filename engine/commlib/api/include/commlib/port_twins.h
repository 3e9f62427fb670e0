/* The flat C functions of ports (TVLPORT_), as libpelmar.so exports them. Each calls the
 * member of the same name and returns its result unchanged; the object (first argument) is
 * trusted, as the members trust `this`. TVLPORT_create answers null when memory runs out;
 * TVLPORT_destroy ignores null. TVLPORT_getDLAVersionInfo and TVLPORT_getDLACompatibility
 * fill each value pointer that is not null, and only on success; TVLPORT_listen's count and
 * TVLPORT_calcBusLoading's load are pointers as the members' are.
 *
 * The adapter's text forms of setDLA, setDLAVersionInfo and the connection flag pair have no
 * twins. In C the objects are opaque; TVLStatus and the enumerations are int32_t, truth values
 * 16-bit 1 or 0. */
#ifndef COMMLIB_PORT_TWINS_H
#define COMMLIB_PORT_TWINS_H

#include <stdint.h>

#include "commlib/status.h"

#ifdef __cplusplus
#include "commlib/port.h"
extern "C" {
#else
typedef struct tvlPort tvlPort;
typedef struct tvlModule tvlModule;
typedef struct tvlValue tvlValue;
typedef int32_t TVLDlaType;
typedef int32_t TVLProtType;
#endif

tvlPort* TVLPORT_create(uint8_t port, uint8_t irq);
void TVLPORT_destroy(tvlPort* port);
TVLStatus TVLPORT_verify(const tvlPort* port);
uint8_t TVLPORT_getDosNum(tvlPort* port);
uint8_t TVLPORT_getIrq(tvlPort* port);
TVLDlaType TVLPORT_getDLAType(tvlPort* port);
TVLProtType TVLPORT_getDLAProtocol(tvlPort* port);
uint16_t TVLPORT_getDLAChannel(tvlPort* port);
uint32_t TVLPORT_getDLABaudRate(tvlPort* port);
uint32_t TVLPORT_getBaudRate(tvlPort* port);
uint32_t TVLPORT_getPCMemAddr(tvlPort* port);
uint32_t TVLPORT_getPCPortAddr(tvlPort* port);
uint32_t TVLPORT_getLocalAddress(tvlPort* port, TVLProtType protocol);
void TVLPORT_setLocalAddress(tvlPort* port, uint32_t address, TVLProtType protocol);
TVLStatus TVLPORT_setBaudRate(tvlPort* port, uint32_t baud);
TVLStatus TVLPORT_setDLA(tvlPort* port, TVLDlaType type, TVLProtType protocol, uint16_t channel,
                         uint32_t dlaBaud, uint32_t portAddress, uint32_t memoryAddress,
                         void** option);
TVLStatus TVLPORT_getDLAVersionInfo(tvlPort* port, tvlValue* first, tvlValue* second,
                                    tvlValue* third);
TVLStatus TVLPORT_getDLACompatibility(tvlPort* port, tvlValue* first, tvlValue* second,
                                      tvlValue* third);
TVLStatus TVLPORT_listen(tvlPort* port, uint16_t ms, uint16_t* count, uint32_t* addresses,
                         uint16_t capacity);
TVLStatus TVLPORT_pingDLA(tvlPort* port, uint16_t tag, uint16_t tries);
TVLStatus TVLPORT_calcBusLoading(tvlPort* port, uint16_t argument, float* load);
short TVLPORT_autoDetectEnabled(tvlPort* port);
void TVLPORT_enableAutoDetect(tvlPort* port);
void TVLPORT_disableAutoDetect(tvlPort* port);
void TVLPORT_yieldResources(tvlPort* port, tvlModule* module);

#ifdef __cplusplus
}
#endif

#endif
