#pragma once

#include "CorvantaData/Autofix/AutofixContext.h"

#include <string>

namespace corvanta {

// Resolves the conversations marked "Resolve on push" once GitHub shows a head newer than the one
// each was marked at, and only when nobody wrote in it since. A mark is claimed (`requested`) in
// the store before GitHub is asked, so no conversation is resolved twice.
void resolveMarked(const PullRequestAutomation& state, const std::string& head,
                   const AutofixContext& context);

// Asks GitHub to resolve one claimed conversation and records the outcome; never fails.
void resolve(const std::string& threadID, const PullRequestAutomation& state,
             const AutofixContext& context) noexcept;

} // namespace corvanta
