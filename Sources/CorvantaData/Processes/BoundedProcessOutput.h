#pragma once

#include "CorvantaData/Processes/ChildProcess.h"
#include "CorvantaData/Processes/RunDeadline.h"
#include "CorvantaData/Processes/ProcessResult.h"

#include <cstdint>
#include <optional>
#include <stop_token>

namespace corvanta {

// Captures a child's two output streams through pipes, keeping at most `limit` bytes of each. A child
// that writes more is asked to terminate, and killed when it still runs a second later; the run then
// completes as soon as the child has ended. Within the limit, the run waits for the child and for
// the end of both streams (also when a descendant still holds them). Serves one run.
class BoundedProcessOutput {
public:
    // Throws std::system_error when the pipes cannot be made.
    explicit BoundedProcessOutput(std::int64_t limit);
    ~BoundedProcessOutput();
    BoundedProcessOutput(const BoundedProcessOutput&) = delete;
    BoundedProcessOutput& operator=(const BoundedProcessOutput&) = delete;

    std::int64_t limit() const { return limit_; }

    // Starts the child with its output connected to the pipes and waits for the result. Throws
    // std::system_error when it cannot be started, CancellationError when `stop` ended it, and
    // TimeLimitError when the run (the child, or a descendant holding its output) outlasted `deadline`;
    // the child is then stopped like an overrun one.
    ProcessResult run(ChildProcess& child, std::stop_token stop = {},
                      const std::optional<RunDeadline>& deadline = std::nullopt);

private:
    struct Stream {
        int reading = -1;
        int writing = -1;
        std::string kept;
        bool closed = false;
        // More arrived than there was room for, so the kept bytes may end inside a character.
        bool cut = false;
    };

    // Reads what one stream has now; false once it has reached its end.
    void readStep(Stream& stream);
    void closeWritingEnds();

    std::int64_t limit_;
    Stream output_;
    Stream errors_;
    bool exceeded_ = false;
};

} // namespace corvanta
