// libaudittrail: the audit-trail stand-in, for tests that register it in their own install
// root.
#include "com/module.h"

#include "audit_trail.h"

KAVO_COM_MODULE(com::creatable<audittrail::CQzAuditTrail>());
