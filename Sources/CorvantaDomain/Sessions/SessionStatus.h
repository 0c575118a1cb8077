#pragma once

namespace corvanta {

// Whether a session's agent pane still runs.
enum class SessionStatus { running, finished };

} // namespace corvanta
