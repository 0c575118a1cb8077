#include "ReviewFeature/Editor/UnsavedCopy.h"

#include "CorvantaData/Agents/SharedFolder.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaDomain/Kit/Uuid.h"

#include <QDateTime>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

namespace corvanta {

std::string keepUnsavedCopy(const std::string& folder, const std::string& fileName, const std::string& text) {
    if (folder.empty())
        throw std::runtime_error("there is no folder to keep it in");
    const std::string parent = fileio::parentOf(folder);
    std::filesystem::create_directories(parent);
    // Made private before the walk below opens it; an existing folder is used as it is.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), folder);
    SharedFolder place = SharedFolder::open(parent, fileio::nameOf(folder));
    const std::string stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    const std::string name = stamp + "-" + makeUuid().substr(0, 8) + "-" + fileName;
    place.write(name, text, 0600);
    return place.path() + "/" + name;
}

} // namespace corvanta
