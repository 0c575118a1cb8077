#pragma once

#include <stdexcept>

namespace corvanta {

// Outside text (a repository name, an owner, a folder name) that gh must not be given; thrown before
// anything runs, with a message for the user.
class GitHubInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace corvanta
