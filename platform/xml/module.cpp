// The library's class table: what DllGetClassObject serves and DllRegisterServer registers.
#include "com/module.h"

#include "dom_document.h"
#include "sax_reader.h"

KAVO_COM_MODULE(com::creatable<xml::DomDocument>(), com::creatable<xml::DomDocument30>(),
                com::creatable<xml::FreeThreadedDomDocument>(), com::creatable<xml::SaxReader>());
