#pragma once

// A stored collection keyed by ReviewBot. Keys that are not text are written as one JSON array
// alternating the bot's raw word and the value, the form earlier records already hold.

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Reviews/ReviewBot.h"

#include <map>
#include <utility>

namespace corvanta {

template <class V, class Write> Json reviewBotMapToJson(const std::map<ReviewBot, V>& map, Write write) {
    Json array = Json::array();
    for (const auto& [bot, value] : map) {
        array.push_back(toJson(bot));
        array.push_back(write(value));
    }
    return array;
}

// Throws JsonError for a non-array, an odd-length array, an unknown bot word or a value that
// fails `read`. A bot given twice keeps its last value.
template <class V, class Read> std::map<ReviewBot, V> reviewBotMapFromJson(const Json& value, Read read) {
    const Json& array = json::asArray(value, "review bot map");
    if (array.size() % 2 != 0)
        throw JsonError("Expected alternating review bots and values, found an odd-length array");
    std::map<ReviewBot, V> map;
    for (std::size_t i = 0; i < array.size(); i += 2)
        map.insert_or_assign(reviewBotFromJson(array[i]), read(array[i + 1]));
    return map;
}

} // namespace corvanta
