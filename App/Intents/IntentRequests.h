#pragma once

#include "CorvantaDomain/Kit/Json.h"
#include "CorvantaDomain/Repositories/RepositoryGroup.h"

#include <vector>

namespace corvanta {

// Answers one command-line request over the sidebar's groups:
//   {"intent": "repositories" | "worktrees", "match": text (optional)}
// gives {"entities": [...]}, every entity, or those the text matches. Throws IntentError for a
// request it does not know.
Json answerIntentRequest(const Json& request, const std::vector<RepositoryGroup>& groups);
// The same over the running application's sidebar of the moment. Main thread.
Json answerIntentRequest(const Json& request);

} // namespace corvanta
