/*
 * Reads and writes the UUID texts and string sets of automation records, with the caller's field
 * name passed along for error messages.
 */
#include "CorvantaData/AutomationJson.h"

#include "CorvantaDomain/Uuid.h"

namespace corvanta {

std::string uuidFromJson(const Json& value, std::string_view what) {
    std::string text = json::asString(value, what);
    if (!isUuid(text))
        throw JsonError("\"" + std::string(what) + "\": \"" + text + "\" is not a UUID");
    // Only the letters a to f are shifted; digits and hyphens pass through, so "3fa8" becomes
    // "3FA8".
    for (char& c : text)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

Json toJson(const std::set<std::string>& texts) {
    Json array = Json::array();
    for (const auto& text : texts)
        array.push_back(json::string(text));
    return array;
}

std::set<std::string> stringSetFromJson(const Json& value, std::string_view what) {
    std::set<std::string> texts;
    // One element that is not a string fails the whole set.
    for (const Json& element : json::asArray(value, what))
        texts.insert(json::asString(element, what));
    return texts;
}

} // namespace corvanta
