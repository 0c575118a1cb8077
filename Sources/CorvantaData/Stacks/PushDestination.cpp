/*
 * Turns a push destination into the remote to push to and the pull request head, such as "topic"
 * on origin or "octo:topic" on a fork.
 */
#include "CorvantaData/Stacks/PushDestination.h"

namespace corvanta {

std::string PushDestination::remote() const {
    switch (kind) {
    case Kind::origin:
        return "origin";
    case Kind::fork:
        return owner;
    case Kind::contributorFork:
        return remoteName;
    }
    // Reached only if kind holds a value outside the enum.
    return "origin";
}

std::string PushDestination::head(const std::string& branch) const {
    if (kind == Kind::origin)
        return branch;
    return owner + ":" + branch;
}

} // namespace corvanta
