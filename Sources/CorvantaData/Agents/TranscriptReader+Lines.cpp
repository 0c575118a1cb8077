/*
 * Decodes one JSON line of a transcript into typed optional fields. Small readers, one for each
 * shape, nest as the JSON does, and each walks its object's members through forEachMember, which
 * converts the keys first. Unknown keys are ignored, but a known key with a value of the wrong
 * type throws Mismatch. That exception passes through all the readers and is caught only in
 * decodeLine, so a line is decoded completely or not at all.
 */
#include "CorvantaData/Agents/TranscriptReader.h"
#include "CorvantaDomain/Json/Json.h"

#include <cctype>

namespace corvanta {

namespace {

using Reader = TranscriptReader;

// A line of the wrong shape.
struct Mismatch {};

// The key as the tools' snake case reads in camel case: "file_path" is "filePath".
std::string camelCase(std::string_view key) {
    std::string converted;
    converted.reserve(key.size());
    for (std::size_t index = 0; index < key.size(); ++index) {
        char c = key[index];
        // An underscore is dropped only before a letter: "a_1" and a trailing "_" stay as they
        // are, while "_a" becomes "A". The cast is needed because isalpha is undefined for
        // negative char values.
        if (c == '_' && index + 1 < key.size() && std::isalpha(static_cast<unsigned char>(key[index + 1]))) {
            // The increment inside the index consumes the letter after the underscore, so the loop
            // does not add it a second time.
            converted += static_cast<char>(std::toupper(static_cast<unsigned char>(key[++index])));
            continue;
        }
        converted += c;
    }
    return converted;
}

// Calls `field` with each member's converted key and value; null values are absent.
template <class Field> void forEachMember(const Json& object, Field field) {
    if (!object.is_object())
        throw Mismatch{};
    // Two spellings of one key, such as "file_path" and "filePath", reach `field` under the same
    // name, and the one visited later overwrites the other.
    for (auto member = object.begin(); member != object.end(); ++member)
        if (!member->is_null())
            field(camelCase(member.key()), *member);
}

std::string text(const Json& value) {
    if (!value.is_string())
        throw Mismatch{};
    return value.get<std::string>();
}

// Keeps the order of the array. One item that `read` rejects rejects the whole list, and with it
// the line.
template <class T, class Read> std::vector<T> list(const Json& value, Read read) {
    if (!value.is_array())
        throw Mismatch{};
    std::vector<T> items;
    items.reserve(value.size());
    for (const auto& item : value)
        items.push_back(read(item));
    return items;
}

// Values under other keys are never inspected, so a tool may pass numbers or objects there without
// the line being lost.
Reader::ToolInput toolInput(const Json& value) {
    Reader::ToolInput input;
    forEachMember(value, [&](const std::string& key, const Json& member) {
        if (key == "command")
            input.command = text(member);
        else if (key == "filePath")
            input.filePath = text(member);
        else if (key == "path")
            input.path = text(member);
        else if (key == "pattern")
            input.pattern = text(member);
        else if (key == "description")
            input.description = text(member);
        else if (key == "prompt")
            input.prompt = text(member);
        else if (key == "url")
            input.url = text(member);
    });
    return input;
}

// Here "input" must be an object, unlike the payload's "input", which must be a string.
Reader::TranscriptContent content(const Json& value) {
    Reader::TranscriptContent part;
    forEachMember(value, [&](const std::string& key, const Json& member) {
        if (key == "type")
            part.type = text(member);
        else if (key == "name")
            part.name = text(member);
        else if (key == "text")
            part.text = text(member);
        else if (key == "input")
            part.input = toolInput(member);
    });
    return part;
}

Reader::TranscriptMessage message(const Json& value) {
    Reader::TranscriptMessage message;
    // Only an array is accepted as content; a message whose content is a plain string makes
    // decodeLine give none.
    forEachMember(value, [&](const std::string& key, const Json& member) {
        if (key == "content")
            message.content = list<Reader::TranscriptContent>(member, content);
    });
    return message;
}

Reader::CodexContent codexContent(const Json& value) {
    Reader::CodexContent part;
    forEachMember(value, [&](const std::string& key, const Json& member) {
        if (key == "text")
            part.text = text(member);
    });
    return part;
}

// The fields of several payload types share this one structure; which of them count is decided
// later by codexLine, from the type.
Reader::CodexPayload payload(const Json& value) {
    Reader::CodexPayload payload;
    forEachMember(value, [&](const std::string& key, const Json& member) {
        if (key == "content")
            payload.content = list<Reader::CodexContent>(member, codexContent);
        else if (key == "type")
            payload.type = text(member);
        else if (key == "role")
            payload.role = text(member);
        else if (key == "message")
            payload.message = text(member);
        else if (key == "name")
            payload.name = text(member);
        else if (key == "arguments")
            payload.arguments = text(member);
        else if (key == "input")
            payload.input = text(member);
    });
    return payload;
}

} // namespace

std::optional<TranscriptReader::TranscriptLine> TranscriptReader::decodeLine(std::string_view line) {
    auto value = json::tryParse(line);
    if (!value)
        return std::nullopt;
    // A mismatch discards the fields decoded before it as well, so the caller never sees a
    // half-filled line. A line without any known key still decodes, with its fields unset.
    try {
        TranscriptLine decoded;
        forEachMember(*value, [&](const std::string& key, const Json& member) {
            if (key == "type")
                decoded.type = text(member);
            else if (key == "message")
                decoded.message = message(member);
            else if (key == "payload")
                decoded.payload = payload(member);
        });
        return decoded;
    } catch (const Mismatch&) {
        return std::nullopt;
    }
}

} // namespace corvanta
