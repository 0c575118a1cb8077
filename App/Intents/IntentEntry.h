#pragma once

#include "Intents/IntentContext.h"
#include "Intents/IntentServer.h"
#include "Shell/AppEnvironment.h"

#include <memory>

namespace corvanta {

class ErrorLog;

// Starts the instance's end of the command line in the environment's private folder. When it
// cannot (another instance answers, the folder is not private), the reason goes to the errors tab
// and the window runs without it.
// `context` reaches the application and its window.
std::unique_ptr<IntentServer> startIntentServer(const AppEnvironment& environment, ErrorLog& log,
                                                IntentContext context);

} // namespace corvanta
