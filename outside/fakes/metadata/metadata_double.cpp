// The product metadata component as its creators see it before it exists: an object of class
// QzMetadata ("Halvard.Metadata", threading model Free) that can be created and held. It
// answers no interface of its own: nothing in the tree asks it a question yet.
#include "com/module.h"
#include "com/object.h"
#include "com/registration.h"

namespace {

class CMetadataDouble : public com::Object<CMetadataDouble, IUnknown> {
  public:
    static constexpr com::ClassInfo classInfo{
        com::makeGuid("ED36D53B-223A-42AD-8083-62C1AAE73411"),
        "Halvard.Metadata.1",
        "Halvard.Metadata",
        "Halvard.Metadata Class",
        "Free",
        com::makeGuid("36F7AF8A-5DDE-48E6-9995-FFCE2AE6649D")};

  protected:
    ~CMetadataDouble() = default;
};

}  // namespace

KAVO_COM_MODULE(com::creatable<CMetadataDouble>());
