#pragma once

// Checks on what git answers before it is used: an object id, ref or path read from git's output
// goes into further commands, into commit objects the user's signer signs, and into the host's
// records. Where git runs as the sandbox account its answers come through a process the agent's
// account owns, so each is taken only in its exact form: one line, nothing before or after.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// An answer of git's that is not of the form asked for: the operation stops with it.
class MalformedGitAnswer : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace gitanswer {

// The object id the answer is: 40 or 64 lowercase hexadecimal digits, with at most the line feed
// that ends git's line after them. `what` names the answer in the message ("the tree to commit").
// Throws MalformedGitAnswer.
std::string objectID(std::string_view answer, std::string_view what);
// One object id per line, each as above; none for an empty answer.
std::vector<std::string> objectIDs(std::string_view answer, std::string_view what);
// A full ref name ("refs/heads/main") as git check-ref-format takes it, one line.
std::string refName(std::string_view answer, std::string_view what);
// An absolute path on one line, without NUL.
std::string absolutePath(std::string_view answer, std::string_view what);
// Throws MalformedGitAnswer unless `content` is the object `id` names: an object of `kind` ("commit")
// whose bytes hash to `id` as git hashes them (SHA-1 for 40 digits, SHA-256 for 64).
void requireObject(std::string_view kind, std::string_view content, std::string_view id,
                   std::string_view what);

} // namespace gitanswer

} // namespace corvanta
