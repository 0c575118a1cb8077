#include "CorvantaData/Processes/BoundedProcessOutput.h"

#include "CorvantaData/Processes/ProcessOutputText.h"
#include "CorvantaData/Processes/StopEvent.h"
#include "CorvantaData/Processes/TimeLimitError.h"
#include "CorvantaDomain/Kit/CancellationError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <unistd.h>

namespace corvanta {

namespace {

void makePipe(int& reading, int& writing) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "Could not create an output pipe");
    reading = ends[0];
    writing = ends[1];
}

void closeDescriptor(int& descriptor) {
    if (descriptor >= 0)
        close(descriptor);
    descriptor = -1;
}

} // namespace

BoundedProcessOutput::BoundedProcessOutput(std::int64_t limit) : limit_(std::max<std::int64_t>(limit, 0)) {
    makePipe(output_.reading, output_.writing);
    try {
        makePipe(errors_.reading, errors_.writing);
    } catch (...) {
        closeDescriptor(output_.reading);
        closeDescriptor(output_.writing);
        throw;
    }
}

BoundedProcessOutput::~BoundedProcessOutput() {
    for (auto* stream : {&output_, &errors_}) {
        closeDescriptor(stream->reading);
        closeDescriptor(stream->writing);
    }
}

void BoundedProcessOutput::closeWritingEnds() {
    // Our copies of the writing ends would keep the streams from ever reaching their end.
    closeDescriptor(output_.writing);
    closeDescriptor(errors_.writing);
}

void BoundedProcessOutput::readStep(Stream& stream) {
    char chunk[65536];
    ssize_t count = read(stream.reading, chunk, sizeof chunk);
    if (count < 0) {
        if (errno == EINTR || errno == EAGAIN)
            return;
        count = 0; // an unreadable stream counts as ended
    }
    if (count == 0) {
        stream.closed = true;
        return;
    }
    auto room =
        static_cast<std::size_t>(limit_) - std::min(stream.kept.size(), static_cast<std::size_t>(limit_));
    auto taken = std::min(room, static_cast<std::size_t>(count));
    stream.kept.append(chunk, taken);
    // Excess bytes are read and dropped, so memory stays bounded whatever the child writes.
    if (static_cast<std::size_t>(count) > room) {
        stream.cut = true;
        exceeded_ = true;
    }
}

ProcessResult BoundedProcessOutput::run(ChildProcess& child, std::stop_token stop,
                                        const std::optional<RunDeadline>& deadline) {
    child.start(output_.writing, errors_.writing);
    closeWritingEnds();

    StopEvent stopEvent(std::move(stop));
    bool cancelled = false;
    bool timedOut = false;
    Stream* streams[] = {&output_, &errors_};
    for (;;) {
        child.reapIfEnded();
        if (exceeded_)
            child.terminate();
        bool complete = child.hasEnded() && output_.closed && errors_.closed;
        if (deadline && !timedOut && !complete && deadline->hasPassed()) {
            timedOut = true;
            child.terminate();
        }
        child.killIfDue();
        if (complete || (child.hasEnded() && (exceeded_ || cancelled || timedOut)))
            break;

        pollfd descriptors[4];
        Stream* polled[4] = {};
        nfds_t count = 0;
        for (auto* stream : streams)
            if (!stream->closed) {
                polled[count] = stream;
                descriptors[count++] = {stream->reading, POLLIN, 0};
            }
        nfds_t endIndex = count;
        if (!child.hasEnded())
            descriptors[count++] = {child.endDescriptor(), POLLIN, 0};
        if (stopEvent.descriptor() >= 0 && !cancelled)
            descriptors[count++] = {stopEvent.descriptor(), POLLIN, 0};
        // After a cancellation, or once the child has ended over the limit, only the child's end
        // counts; the streams are still drained so the child is never blocked on a full pipe.
        int timeout = child.millisecondsUntilKill();
        if (deadline && !timedOut)
            timeout = RunDeadline::sooner(timeout, deadline->millisecondsLeft());
        int ready = poll(descriptors, count, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "Could not wait for a child process");
        }
        for (nfds_t i = 0; i < endIndex; ++i)
            if (descriptors[i].revents != 0)
                readStep(*polled[i]);
        if (!cancelled && stopEvent.requested()) {
            cancelled = true;
            child.terminate();
        }
    }
    if (cancelled)
        throw CancellationError();
    if (timedOut)
        throw TimeLimitError(deadline->operation, deadline->limit);

    if (exceeded_) {
        // The child has ended; what it wrote before that may still wait in the other pipe. Take it,
        // as far as there is room, without waiting for descendants that hold the pipes.
        for (bool progress = true; progress;) {
            progress = false;
            for (auto* stream : streams) {
                if (stream->closed || stream->kept.size() >= static_cast<std::size_t>(limit_))
                    continue;
                pollfd descriptor{stream->reading, POLLIN, 0};
                if (poll(&descriptor, 1, 0) == 1) {
                    readStep(*stream);
                    progress = true;
                }
            }
        }
    }

    ProcessResult result;
    result.status = *child.status();
    result.standardOutput = processOutputText(output_.kept, output_.cut, &result.standardOutputReplaced);
    result.standardError = processOutputText(errors_.kept, errors_.cut);
    result.outputLimitExceeded = exceeded_;
    return result;
}

} // namespace corvanta
