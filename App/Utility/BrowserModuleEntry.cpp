#include "Utility/BrowserLayers.h"
#include "Utility/BrowserModule.h"

// The browser module's entry, looked up by name when the module is loaded.
extern "C" __attribute__((visibility("default"))) corvanta::BrowserStack*
corvantaMakeBrowserStack(const corvanta::BrowserModule::Parts& parts) {
    using namespace corvanta;
    if (parts.profile)
        return new BrowserLayers(*parts.defaults, parts.profile, *parts.registry, parts.parent);
    return new BrowserLayers(*parts.defaults, parts.dataFolder, *parts.registry, parts.parent);
}
