// dispDevDetails: an entry's details written to a log, one message per line.
#include "corrimet_link/corrimet_link.h"
#include "hollen/hollen.h"
#include "hollen/kavo_type.h"
#include "hollen/log.h"

// Writes the type and the names that are set, then the details that suit the entry's transport
// class, because the union u holds different fields for each class. The log is tested before the
// entry, since the message about a missing entry needs it. The result is 0 on every path and says
// nothing about success.
extern "C" int32_t dispDevDetails(hollen::Log* log, int32_t level, const TDevInfo* e) {
    if (log == nullptr) return 0;
    if (e == nullptr) {
        log->write(level, "No device information available\r\n");
        return 0;
    }
    log->printf(level, "ID: %s\r\n", corrimet_link::callGetKavoTypeName2(e->type));
    if (e->name) log->printf(level, "Name:'%s'\r\n", e->name);
    if (e->virtName) log->printf(level, "Virt name:'%s'\r\n", e->virtName);
    if (e->altName) log->printf(level, "Alt name:'%s'\r\n", e->altName);
    switch (kavo::transportClassOf(e->type)) {
        case kavo::kClassDpram:
        case kavo::kClassUnknown:
            // The end address is inclusive: 0xD0000 with size 0x2000 prints 0xD0000-0xD1FFF. A
            // size of 0 means no window, and the test keeps the subtraction from producing a false
            // end.
            if (e->u.dpram.memSize)
                log->printf(level, "DPRAM 0x%x-0x%x\r\n", e->u.dpram.memAddress,
                            e->u.dpram.memAddress + e->u.dpram.memSize - 1);
            if (e->attribMemSize)
                log->printf(level, "DPRAM 0x%x-0x%x\r\n", e->attribMemAddress,
                            e->attribMemAddress + e->attribMemSize - 1);
            if (e->irq) log->printf(level, "IRQ %d\r\n", static_cast<int32_t>(e->irq));
            if (e->ioPortBase) log->printf(level, "IO Addr. 0x%x\r\n", e->ioPortBase);
            // Both -1 and 0 stand for an unknown serial number, as the card readers store either
            // one.
            if (e->serialNumber != -1 && e->serialNumber != 0)
                log->printf(level, "SerialNumber:%09u\r\n", static_cast<uint32_t>(e->serialNumber));
            break;
        case kavo::kClassTcpIp:
        case kavo::kClassEther:
            if (e->u.net.target)
                log->printf(level, e->u.net.isName ? "NetworkName: %s\r\n" : "IP Address: %s\r\n",
                            e->u.net.target);
            break;
        case kavo::kClassUsb:
            if (e->u.usb.serialNumber != 0xFFFFFFFFu && e->u.usb.serialNumber != 0)
                log->printf(level, "SerialNumber:%09u\r\n", e->u.usb.serialNumber);
            log->printf(level, "Number of channels:%09u\r\n", e->u.usb.channels);
            break;
        // Bluetooth entries end here, with just the type and names logged.
        default:
            break;
    }
    return 0;
}
