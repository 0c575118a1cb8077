/*
 * Builds a session record whose resume identifier is always filled in, falling back to the
 * session's own id.
 */
#include "CorvantaDomain/Sessions/TranscriptSession.h"

namespace corvanta {

TranscriptSession TranscriptSession::make(std::string id, std::string path, AgentKind agent,
                                          std::int64_t modifiedAt, std::string title,
                                          std::optional<std::string> resumeID) {
    // Copies `id` here, before the return statement moves it away; afterwards the fallback would
    // read a moved-from string.
    std::string resume = resumeID ? std::move(*resumeID) : id;
    return TranscriptSession{std::move(id), std::move(resume), std::move(path),
                             agent,         modifiedAt,        std::move(title)};
}

} // namespace corvanta
