#pragma once

#include "CorvantaData/Agents/SharedFolder.h"

#include <string>
#include <string_view>

namespace corvanta {

// The throw-away folder of one local-review run, "<shared workspace>/corvanta/reviews/<id>". The
// reviewer runs in it as the sandbox user, who may replace anything in it, the folder itself included:
// it is reached without following links, its files are written through a temporary file and a rename,
// and its removal unlinks entries one by one, never following a link out of it.
class ReviewRunFolder {
public:
    // Below the shared workspace.
    static constexpr std::string_view reviewsFolder = "corvanta/reviews";

    // Makes the folder and every missing folder on the way. Throws std::system_error when a component is
    // a link or not a folder, or cannot be made.
    static ReviewRunFolder create(const std::string& sharedWorkspace, const std::string& id);

    const std::string& path() const { return folder_.path(); }

    // Replaces the file `name` with `content`, readable by the sandbox user's group (mode 0640). Throws
    // std::system_error.
    void write(std::string_view name, std::string_view content) const;

    // Removes the folder's entry in the reviews folder and everything below it without following a
    // link; a link put in the folder's place is removed itself. Never fails: what cannot be removed stays.
    void remove() const noexcept;

private:
    ReviewRunFolder(SharedFolder folder, std::string sharedWorkspace, std::string id)
        : folder_(std::move(folder)), sharedWorkspace_(std::move(sharedWorkspace)), id_(std::move(id)) {}

    SharedFolder folder_;
    std::string sharedWorkspace_;
    std::string id_;
};

} // namespace corvanta
