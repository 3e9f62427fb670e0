// The product roles kept as settings; see transfer/vocabulary.h.
#include "transfer/vocabulary.h"
#include "util/listed_setting.h"

namespace transfer {

// Answers two yes-or-no questions about a product by looking its id up in the settings file, under
// one key per question, so a product changes role through the settings.
bool usesWideBlockDataFields(std::string_view productId) {
    return util::IsListedInSetting(vocabulary::settingsFile, vocabulary::productsSection,
                                   vocabulary::wideBlockDataFieldsKey, productId);
}

bool serialNumberIsOptional(std::string_view productId) {
    return util::IsListedInSetting(vocabulary::settingsFile, vocabulary::productsSection,
                                   vocabulary::serialNumberOptionalKey, productId);
}

}  // namespace transfer
