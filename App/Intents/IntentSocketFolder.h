#pragma once

#include <map>
#include <stdexcept>
#include <string>

namespace corvanta {

// The transport of the command line failed: the message says why, for the user.
struct IntentTransportError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where the running instance answers the command line: a folder only this account may enter,
// $XDG_RUNTIME_DIR/corvanta, or <tmp>/corvanta-<uid> without a runtime folder.
struct IntentSocketFolder {
    std::string path;

    static IntentSocketFolder from(const std::map<std::string, std::string>& variables);
    std::string socketPath() const { return path + "/intents.sock"; }

    // Creates the folder when missing. Throws IntentTransportError unless it is a real folder (not a
    // link) owned by this account with mode 0700: a folder anyone else can enter or plant a socket
    // in would let them answer in our name.
    void makePrivate() const;
    // False when the folder does not exist; throws as `makePrivate` when it exists but is not private.
    bool existsPrivately() const;
};

} // namespace corvanta
