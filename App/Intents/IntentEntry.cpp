/*
 * Connects the application to its command-line server: the handler given to the server keeps the
 * context and passes it to answerIntentRequest with each request. A transport failure is logged
 * and becomes a null result, so callers must expect to have no server.
 */
#include "Intents/IntentEntry.h"

#include "CorvantaUI/Status/ErrorLog.h"
#include "Intents/IntentRequests.h"

namespace corvanta {

std::unique_ptr<IntentServer> startIntentServer(const AppEnvironment& environment, ErrorLog& log,
                                                IntentContext context) {
    auto server = std::make_unique<IntentServer>(IntentSocketFolder::from(environment.variables),
                                                 [context = std::move(context)](Json request) {
                                                     return answerIntentRequest(std::move(request), context);
                                                 });
    try {
        server->start();
    } catch (const IntentTransportError& error) {
        log.note(std::string("The command line is not available: ") + error.what());
        return nullptr;
    }
    return server;
}

} // namespace corvanta
