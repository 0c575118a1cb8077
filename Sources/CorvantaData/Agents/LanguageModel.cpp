/*
 * Throws on every call, since there is no model here to ask.
 */
#include "CorvantaData/Agents/LanguageModel.h"

#include <stdexcept>

namespace corvanta {

std::string UnavailableLanguageModel::respond(const std::string&, const std::string&) const {
    throw std::runtime_error("No on-device language model is available.");
}

} // namespace corvanta
