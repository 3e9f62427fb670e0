// The library's entry points: one class, the metadata component, through its own factory.
#include "com/module.h"

#include "metadata_component.h"

KAVO_COM_MODULE(com::ClassEntry{&metadata::CMetadata::classInfo,
                                &metadata::MetadataFactory::instance});
