/*
 * Joins the cleared paths into one sentence, each shortened by `nameOf` and set in backquotes, in
 * the order given; an empty list gives none.
 */
#include "CorvantaData/Sessions/Launch/Quarantine.h"

#include "CorvantaDomain/Kit/FileIO.h"

namespace corvanta {

std::optional<std::string> Quarantine::sentence(const std::vector<std::string>& cleared) {
    if (cleared.empty())
        return std::nullopt;
    std::string text = "Cleared the download quarantine mark from ";
    for (std::size_t index = 0; index < cleared.size(); ++index)
        text += (index ? ", `" : "`") + fileio::nameOf(cleared[index]) + "`";
    return text;
}

} // namespace corvanta
