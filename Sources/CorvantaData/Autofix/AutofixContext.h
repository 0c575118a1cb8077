#pragma once

#include "CorvantaData/Autofix/AutofixDriver.h"
#include "CorvantaData/State/MetadataStore.h"

#include <string>

namespace corvanta {

// What every coordinator step receives: the record's key in the store's automation collection,
// the store every read and change goes through, and the driver of this refresh.
struct AutofixContext {
    std::string key;
    MetadataStore store;
    AutofixDriver driver;
};

// Whether the agent can take a prompt for `head` now. When not, the driver's sentence becomes the
// record's pending text (best-effort; a record that is gone is left alone).
bool ready(const AutofixDriver::Target& target, const std::string& head, const AutofixContext& context);

} // namespace corvanta
