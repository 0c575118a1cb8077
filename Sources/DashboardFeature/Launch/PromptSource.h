#pragma once

namespace corvanta {

// Where a launch's prompt came from: the typed text alone, or an issue, a pull request or a security
// advisory of the repository with the typed text as context.
enum class PromptSource { prompt, issue, pullRequest, advisory };

} // namespace corvanta
