#pragma once

// Strict JSON reading and writing for the persisted records.
//
// Reading never relies on nlohmann's silent conversions: a bool is not an integer, 3.7 is not an
// integer, a number above INT64_MAX is not an integer. A missing or null optional key reads as absent.
// Writing is compact, keys sorted, every "/" escaped as "\/", invalid UTF-8 replaced by U+FFFD.

#include "CorvantaDomain/Kit/Date.h"

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

using Json = nlohmann::json;
// Keeps an object's members in the document's order, for the few reads where that order matters.
using OrderedJson = nlohmann::ordered_json;

// A record failed to decode: a key is missing or holds a value of the wrong type.
struct JsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace json {

// The deepest nesting of arrays and objects a document may have. Copying, comparing and writing a
// parsed value recurse once per level: a planted file nested far deeper would overflow the stack.
inline constexpr std::size_t maxDepth = 512;

// Parses text as one JSON value; throws JsonError when it is not JSON or nests deeper than maxDepth.
Json parse(std::string_view text);
// Parses text, or none when it is not JSON or nests deeper than maxDepth.
std::optional<Json> tryParse(std::string_view text);
std::optional<OrderedJson> tryParseOrdered(std::string_view text);

// Compact text with sorted keys, "/" written as "\/" and invalid UTF-8 replaced.
std::string dump(const Json& value);

// Value readers: check the JSON type, throw JsonError naming `what` otherwise.
std::string asString(const Json& value, std::string_view what = "value");
std::int64_t asInt(const Json& value, std::string_view what = "value");
double asDouble(const Json& value, std::string_view what = "value");
bool asBool(const Json& value, std::string_view what = "value");
Date asDate(const Json& value, std::string_view what = "value");
const Json& asObject(const Json& value, std::string_view what = "value");
const Json& asArray(const Json& value, std::string_view what = "value");

// True when `object` has `key` with a value that is not null.
bool has(const Json& object, std::string_view key);
// The value under a required key; throws when the key is missing or null.
const Json& require(const Json& object, std::string_view key);

std::string requireString(const Json& object, std::string_view key);
std::int64_t requireInt(const Json& object, std::string_view key);
double requireDouble(const Json& object, std::string_view key);
bool requireBool(const Json& object, std::string_view key);
Date requireDate(const Json& object, std::string_view key);

std::optional<std::string> optionalString(const Json& object, std::string_view key);
std::optional<std::int64_t> optionalInt(const Json& object, std::string_view key);
std::optional<double> optionalDouble(const Json& object, std::string_view key);
std::optional<bool> optionalBool(const Json& object, std::string_view key);
std::optional<Date> optionalDate(const Json& object, std::string_view key);

// A list under a key, each element read by `read`.
template <class T, class Read>
std::vector<T> requireArray(const Json& object, std::string_view key, Read read) {
    const Json& array = asArray(require(object, key), key);
    std::vector<T> result;
    result.reserve(array.size());
    for (const Json& element : array)
        result.push_back(read(element));
    return result;
}

template <class T, class Read>
std::optional<std::vector<T>> optionalArray(const Json& object, std::string_view key, Read read) {
    if (!has(object, key))
        return std::nullopt;
    return requireArray<T>(object, key, read);
}

// A stored UUID: either case is read and the upper-case form kept, so a record read back compares
// equal to one made with `makeUuid()`. Anything that is not a UUID fails the record.
std::string asUuid(const Json& value, std::string_view what = "value");

std::vector<std::string> requireStrings(const Json& object, std::string_view key);
std::optional<std::vector<std::string>> optionalStrings(const Json& object, std::string_view key);

// A map with text keys under a key, each value read by `read`.
template <class T, class Read>
std::map<std::string, T> requireMap(const Json& object, std::string_view key, Read read) {
    const Json& map = asObject(require(object, key), key);
    std::map<std::string, T> result;
    for (auto it = map.begin(); it != map.end(); ++it)
        result.emplace(it.key(), read(it.value()));
    return result;
}

// Writers: text is sanitised to valid UTF-8; absent optionals are left out.
Json string(std::string_view text);
Json date(Date value);
void set(Json& object, std::string_view key, const std::string& text);
void set(Json& object, std::string_view key, const char* text);
void set(Json& object, std::string_view key, std::int64_t number);
void set(Json& object, std::string_view key, int number);
void set(Json& object, std::string_view key, double number);
void set(Json& object, std::string_view key, bool flag);
void set(Json& object, std::string_view key, Date value);
void set(Json& object, std::string_view key, const std::vector<std::string>& texts);
void set(Json& object, std::string_view key, Json value);
template <class T> void setOptional(Json& object, std::string_view key, const std::optional<T>& value) {
    if (value)
        set(object, key, *value);
}

} // namespace json
} // namespace corvanta
