// The entry points of libquenfold: its classes, a new object per creation.
#include "com/module.h"

#include "config_file_component.h"
#include "config_item_wend.h"
#include "content_sax_handler.h"
#include "sax_error_handler.h"

KAVO_COM_MODULE(com::creatable<config::CConfigFileComponent>(),
                com::creatable<config::CConfigItemWend>(),
                com::creatable<config::CConfigFileContentSaxHandler>(),
                com::creatable<config::CSAXErrorHandlerImpl>());
