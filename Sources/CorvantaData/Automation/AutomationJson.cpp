/*
 * Converts sets of texts to JSON arrays and back for the record types.
 */
#include "CorvantaData/Automation/AutomationJson.h"

namespace corvanta {

Json toJson(const std::set<std::string>& texts) {
    Json array = Json::array();
    for (const auto& text : texts)
        array.push_back(json::string(text));
    return array;
}

std::set<std::string> stringSetFromJson(const Json& value, std::string_view what) {
    std::set<std::string> texts;
    // `what` names the value in both checks, the array's and each element's.
    for (const Json& element : json::asArray(value, what))
        texts.insert(json::asString(element, what));
    return texts;
}

} // namespace corvanta
