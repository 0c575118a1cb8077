#include "CorvantaData/LocalReviews/ReviewRunFolder.h"

#include <string>

namespace corvanta {

ReviewRunFolder ReviewRunFolder::create(const std::string& sharedWorkspace, const std::string& id) {
    auto folder = SharedFolder::open(sharedWorkspace, std::string(reviewsFolder) + "/" + id);
    return ReviewRunFolder(std::move(folder), sharedWorkspace, id);
}

void ReviewRunFolder::write(std::string_view name, std::string_view content) const {
    folder_.write(name, content, 0640);
}

void ReviewRunFolder::remove() const noexcept {
    // The workspace itself is configuration and may be reached through a link; below it nothing is.
    try {
        auto reviews = SharedFolder::openExisting(sharedWorkspace_, reviewsFolder);
        if (!reviews)
            return;
        try {
            reviews->removeTree(id_);
        } catch (const SharedFolder::LinkOnTheWay&) {
            reviews->removeEntry(id_); // a link put in the folder's place goes itself
        }
    } catch (const std::exception&) {
        // What cannot be removed stays.
    }
}

} // namespace corvanta
