#pragma once

#include "CorvantaDomain/Json/Json.h"
#include "Intents/IntentContext.h"

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace corvanta {

// Answers one command-line request, on the main thread:
//   {"intent": "repositories" | "worktrees", "match": text (optional)}  -> {"entities": [...]}
//   {"intent": "what-needs-me"}                                         -> {"entities": [...], "dialog":
//   text}
//   {"intent": "show-worktree" | "open-pull-requests", "worktree": path, "activationToken": text (optional)}
//   {"intent": "start-agent-session", "repository": path, "prompt": text, "agent": "claude" | "codex"
//   (optional)}
//                                                                       -> {"dialog": text}
// Throws IntentError for a request it does not know or whose fields are missing.
QCoro::Task<Json> answerIntentRequest(Json request, IntentContext context);

} // namespace corvanta
