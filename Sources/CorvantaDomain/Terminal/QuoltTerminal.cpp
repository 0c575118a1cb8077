/*
 * Translates between the lines of a pane stream and typed events and commands. parse first tries a
 * fast path for output frames written in one exact form, then falls back to full JSON parsing, and
 * answers none for whatever it can't use. The command functions build a JSON object and pass it
 * through encoded, which turns it into text.
 */
#include "CorvantaDomain/Terminal/QuoltTerminal.h"

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Base64.h"
#include "CorvantaDomain/Kit/Utf8.h"

namespace corvanta::QuoltTerminal {

namespace {

// A present key whose value is neither text nor null spoils the whole record.
bool isTextOrAbsent(const Json& record, std::string_view key) {
    auto it = record.find(key);
    return it == record.end() || it->is_null() || it->is_string();
}

// Any exception while writing becomes an empty string, so callers of the command functions see an
// empty text instead of a throw.
std::string encoded(const Json& command) {
    try {
        return json::dump(command);
    } catch (...) {
        return {};
    }
}

} // namespace

std::optional<QuoltTerminalEvent> parse(std::string_view line) {
    // Frames come by the megabyte in exactly this form: read without building a JSON value.
    constexpr std::string_view framePrefix = R"({"type":"terminal.frame","bytes":")", frameSuffix = R"("})";
    // The length test comes first because prefix and suffix could share a quote: a line that is
    // the prefix plus "}" matches both, and the subtraction below would wrap around.
    if (line.size() >= framePrefix.size() + frameSuffix.size() && line.starts_with(framePrefix) &&
        line.ends_with(frameSuffix)) {
        auto text = line.substr(framePrefix.size(), line.size() - framePrefix.size() - frameSuffix.size());
        // Strict base64 holds neither quotes nor escapes, so it is the string's whole value.
        if (auto decoded = base64::decode(text))
            return QuoltTerminalEvent::frame(std::move(*decoded));
    }
    // Also reached by frame-shaped lines whose base64 didn't decode; they get a second reading as
    // ordinary JSON, where escapes are resolved.
    if (!utf8::isValid(line))
        return std::nullopt;
    auto record = json::tryParse(line);
    if (!record || !record->is_object())
        return std::nullopt;
    auto type = record->find("type");
    if (type == record->end() || !type->is_string())
        return std::nullopt;
    if (!isTextOrAbsent(*record, "bytes") || !isTextOrAbsent(*record, "reason"))
        return std::nullopt;

    const auto& word = type->get_ref<const std::string&>();
    if (word == "terminal.frame") {
        auto bytes = json::optionalString(*record, "bytes");
        // A frame needs its bytes, so an absent or null value drops the record, whereas a closing
        // record may lack its reason.
        if (!bytes)
            return std::nullopt;
        auto decoded = base64::decode(*bytes);
        if (!decoded)
            return std::nullopt;
        return QuoltTerminalEvent::frame(std::move(*decoded));
    }
    if (word == "terminal.closed")
        return QuoltTerminalEvent::closed(json::optionalString(*record, "reason"));
    // Unknown record types are ignored, not treated as the end of the stream.
    return std::nullopt;
}

std::string inputCommand(std::span<const std::uint8_t> bytes) {
    // Base64 lets control bytes and incomplete UTF-8 travel inside a JSON string: "ls" and a
    // carriage return become "bHMN".
    return encoded(Json{{"type", "terminal.input"}, {"bytes", base64::encode(bytes)}});
}

std::string inputCommand(std::string_view bytes) {
    return inputCommand(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string resizeCommand(std::int64_t columns, std::int64_t rows) {
    return encoded(Json{{"type", "terminal.resize"}, {"cols", columns}, {"rows", rows}});
}

std::string scrollCommand(bool upwards, std::int64_t lines, std::int64_t column, std::int64_t row) {
    return encoded(Json{{"type", "terminal.scroll"},
                        {"direction", upwards ? "up" : "down"},
                        {"lines", lines},
                        {"column", column},
                        {"row", row}});
}

} // namespace corvanta::QuoltTerminal
