/*
 * Turns text into JSON values, reads typed fields out of them and writes fields back. Parsing
 * scans the brackets first and builds a value only when the nesting is within maxDepth. The
 * required readers look a key up with require and the optional ones with present; both then pass
 * the value to the type's own reader. A missing or null optional key is thus accepted, while a
 * value of the wrong type still throws. Text stored through the set overloads for strings goes
 * through string, which makes it valid UTF-8.
 */
#include "CorvantaDomain/Json/Json.h"

#include "CorvantaDomain/Json/JsonWriter.h"
#include "CorvantaDomain/Kit/Utf8.h"
#include "CorvantaDomain/Kit/Uuid.h"

#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace corvanta::json {

namespace {

const char* typeName(const Json& value) {
    return value.type_name();
}

// Being noreturn, it lets asInt end in a call to it without a return value.
[[noreturn]] void fail(std::string_view what, std::string_view expected, const Json& value) {
    throw JsonError(fmt::format("\"{}\": expected {}, found {}", what, expected, typeName(value)));
}

// Whether the brackets outside strings nest no deeper than maxDepth; a scan of the text, before
// any value is built.
bool withinDepth(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char c = text[at];
        if (inString) {
            // The byte after a backslash is skipped, so an escaped quote does not end the string
            // and later brackets inside it are not counted.
            if (c == '\\')
                ++at;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The count rises before the test: 512 open brackets pass and the 513th is refused.
            if (++depth > maxDepth)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Kinds of bracket are not matched here; that is left to the parser. The depth > 0
            // test above keeps a stray closing bracket from wrapping the unsigned count.
            --depth;
        }
    }
    return true;
}

// The value under `key` when `object` is an object holding it, not null; one lookup.
const Json* present(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

template <class Value> std::optional<Value> tryParsing(std::string_view text) {
    if (!withinDepth(text))
        return std::nullopt;
    // The last argument turns exceptions off: bad text yields a discarded value, which is distinct
    // from a valid JSON null.
    Value value = Value::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

} // namespace

Json parse(std::string_view text) {
    if (!withinDepth(text))
        throw JsonError(fmt::format("The data is not valid JSON: it nests deeper than {} levels", maxDepth));
    // The library's own exception is rethrown as JsonError, so callers have one type to catch for
    // both bad syntax and excess depth.
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        throw JsonError(std::string("The data is not valid JSON: ") + error.what());
    }
}

std::optional<Json> tryParse(std::string_view text) {
    return tryParsing<Json>(text);
}

std::optional<OrderedJson> tryParseOrdered(std::string_view text) {
    return tryParsing<OrderedJson>(text);
}

std::string dump(const Json& value) {
    std::string text;
    appendValue(text, value);
    return text;
}

std::string asString(const Json& value, std::string_view what) {
    if (!value.is_string())
        fail(what, "a string", value);
    return value.get_ref<const std::string&>();
}

std::int64_t asInt(const Json& value, std::string_view what) {
    // The library's is_number_integer is also true for unsigned values, hence the second test. Its
    // parser stores 5 as unsigned and -5 as signed, so plain positive numbers take the next
    // branch.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(what, "an integer within 64 bits", value);
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_float()) {
        // A number written with a fraction part of zero (3.0) is still a whole number.
        double number = value.get<double>();
        // The upper bound is exclusive because 2^63 is exact as a double but one more than the
        // largest int64, and casting a double out of range is undefined. So 3.0 gives 3, while 3.7
        // and 1e19 fail.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0)
            return static_cast<std::int64_t>(number);
        fail(what, "an integer", value);
    }
    fail(what, "an integer", value);
}

// Integers are accepted too: 3 reads as 3.0, and integers beyond 2^53 may be rounded.
double asDouble(const Json& value, std::string_view what) {
    if (!value.is_number())
        fail(what, "a number", value);
    return value.get<double>();
}

bool asBool(const Json& value, std::string_view what) {
    if (!value.is_boolean())
        fail(what, "a boolean", value);
    return value.get<bool>();
}

Date asDate(const Json& value, std::string_view what) {
    auto text = asString(value, what);
    auto date = Date::fromIso8601(text);
    if (!date)
        throw JsonError(fmt::format("\"{}\": \"{}\" is not an ISO-8601 date", what, text));
    return *date;
}

// Returns the very reference it was given, so the result lives only as long as the caller's value.
const Json& asObject(const Json& value, std::string_view what) {
    if (!value.is_object())
        fail(what, "an object", value);
    return value;
}

const Json& asArray(const Json& value, std::string_view what) {
    if (!value.is_array())
        fail(what, "an array", value);
    return value;
}

bool has(const Json& object, std::string_view key) {
    return present(object, key) != nullptr;
}

// A value that is not an object is reported under the name "record", before any key is looked up.
// The result refers into `object` and must not outlive it.
const Json& require(const Json& object, std::string_view key) {
    asObject(object, "record");
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        throw JsonError(fmt::format("Missing required key \"{}\"", key));
    return *it;
}

std::string requireString(const Json& object, std::string_view key) {
    return asString(require(object, key), key);
}
std::int64_t requireInt(const Json& object, std::string_view key) {
    return asInt(require(object, key), key);
}
double requireDouble(const Json& object, std::string_view key) {
    return asDouble(require(object, key), key);
}
bool requireBool(const Json& object, std::string_view key) {
    return asBool(require(object, key), key);
}
Date requireDate(const Json& object, std::string_view key) {
    return asDate(require(object, key), key);
}

// None stands for a missing key, a null value or an `object` that is no object at all. A value of
// another type throws, so a damaged field is not mistaken for an absent one.
std::optional<std::string> optionalString(const Json& object, std::string_view key) {
    const Json* value = present(object, key);
    if (!value)
        return std::nullopt;
    return asString(*value, key);
}
std::optional<std::int64_t> optionalInt(const Json& object, std::string_view key) {
    const Json* value = present(object, key);
    if (!value)
        return std::nullopt;
    return asInt(*value, key);
}
std::optional<double> optionalDouble(const Json& object, std::string_view key) {
    const Json* value = present(object, key);
    if (!value)
        return std::nullopt;
    return asDouble(*value, key);
}
std::optional<bool> optionalBool(const Json& object, std::string_view key) {
    const Json* value = present(object, key);
    if (!value)
        return std::nullopt;
    return asBool(*value, key);
}
std::optional<Date> optionalDate(const Json& object, std::string_view key) {
    const Json* value = present(object, key);
    if (!value)
        return std::nullopt;
    return asDate(*value, key);
}

std::string asUuid(const Json& value, std::string_view what) {
    std::string text = asString(value, what);
    if (!isUuid(text))
        throw JsonError(fmt::format("\"{}\": \"{}\" is not a UUID", what, text));
    // Only a to f are changed, by plain arithmetic that does not depend on the locale; digits and
    // hyphens stay.
    for (char& c : text)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// One element that is not a string, null included, fails the whole list, and the error names the
// key rather than the element.
std::vector<std::string> requireStrings(const Json& object, std::string_view key) {
    return requireArray<std::string>(object, key, [key](const Json& v) { return asString(v, key); });
}

std::optional<std::vector<std::string>> optionalStrings(const Json& object, std::string_view key) {
    if (!present(object, key))
        return std::nullopt;
    return requireStrings(object, key);
}

Json string(std::string_view text) {
    return Json(utf8::sanitized(text));
}
Json date(Date value) {
    return Json(value.iso8601());
}

// Replaces a value already under the key. A null `object` becomes an object on first use; any
// other type makes the library throw its own exception, not JsonError.
void set(Json& object, std::string_view key, const std::string& text) {
    object[std::string(key)] = string(text);
}
// Without this overload a string literal would pick the bool one, since pointer to bool is a
// built-in conversion and is preferred to building a std::string.
void set(Json& object, std::string_view key, const char* text) {
    object[std::string(key)] = string(text);
}
void set(Json& object, std::string_view key, std::int64_t number) {
    object[std::string(key)] = number;
}
// Without this overload an int argument would be ambiguous between the int64, double and bool
// ones.
void set(Json& object, std::string_view key, int number) {
    object[std::string(key)] = std::int64_t{number};
}
void set(Json& object, std::string_view key, double number) {
    object[std::string(key)] = number;
}
void set(Json& object, std::string_view key, bool flag) {
    object[std::string(key)] = flag;
}
void set(Json& object, std::string_view key, Date value) {
    object[std::string(key)] = date(value);
}
void set(Json& object, std::string_view key, const std::vector<std::string>& texts) {
    // Starting from an explicit array makes an empty list store [] and not null.
    Json array = Json::array();
    for (const auto& text : texts)
        array.push_back(string(text));
    object[std::string(key)] = std::move(array);
}
// The value is stored as given: text inside it is not sanitised at this point, unlike in the
// string overloads.
void set(Json& object, std::string_view key, Json value) {
    object[std::string(key)] = std::move(value);
}

} // namespace corvanta::json
