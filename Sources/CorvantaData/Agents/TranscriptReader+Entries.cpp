/*
 * Reads a transcript in large chunks, cuts it into lines and turns each line that decodes into
 * zero or more entries. Bytes pass through two paths side by side: one checks the encoding across
 * chunk borders, the other gathers the current line within a size limit. A complete line goes to
 * decodeLine, and the presence of a payload decides which of the two formats handles it. The
 * entries gather in one list in file order. Invalid encoding gives up the whole result, whereas a
 * bad or overlong line costs only itself.
 */
#include "CorvantaData/Agents/AgentFiles.h"
#include "CorvantaData/Agents/TranscriptReader.h"
#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Kit/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace corvanta {

namespace {

using Role = TranscriptEntry::Role;

// Recognises by its opening words text that stands under a message role but is setup for the
// agent; codexMessage leaves such messages out.
bool isInstructions(std::string_view text) {
    return text.starts_with("# AGENTS.md instructions") || text.starts_with("<user_instructions>") ||
           text.starts_with("<environment_context>");
}

class EntryList {
public:
    void append(Role role, std::string text) {
        // The identifier is the entry's position, so identifiers run 0, 1, 2 without gaps; a
        // dropped repeat uses none up.
        auto id = static_cast<std::int64_t>(entries_.size());
        entries_.push_back(TranscriptEntry{id, role, std::move(text)});
    }
    // Codex reports some messages twice: an exact repeat of the last entry is dropped.
    void appendCodex(Role role, std::string text) {
        // Only the last entry is compared: the same text is kept again once anything else has come
        // between.
        if (!entries_.empty() && entries_.back().role == role && entries_.back().text == text)
            return;
        append(role, std::move(text));
    }

    void claudeLine(const TranscriptReader::TranscriptLine& line) {
        Role role;
        if (line.type == "user")
            role = Role::user;
        else if (line.type == "assistant")
            role = Role::assistant;
        else
            return;
        if (!line.message || !line.message->content)
            return;
        // One line can give several entries, one for each usable part. A part with an empty text
        // is still looked at as a tool call.
        for (const auto& part : *line.message->content) {
            if (part.text && !part.text->empty())
                append(role, *part.text);
            else if (part.type == "tool_use" && part.name)
                append(Role::tool, toolLine(*part.name, part.input));
        }
    }

    // Messages come in two shapes, which are mapped to the same roles so that appendCodex can
    // recognise a message reported in both.
    void codexLine(const TranscriptReader::CodexPayload& payload) {
        if (payload.type == "message")
            codexMessage(payload);
        else if (payload.type == "user_message" || payload.type == "agent_message") {
            if (payload.message && !payload.message->empty())
                appendCodex(payload.type == "user_message" ? Role::user : Role::assistant, *payload.message);
        } else if (payload.type == "function_call")
            codexToolLine(payload.name, payload.arguments);
        else if (payload.type == "custom_tool_call") {
            std::optional<std::string> detail;
            // Only the first non-empty line of the input is shown, as the whole may run to many
            // lines.
            if (payload.input)
                for (auto line : characters::lines(*payload.input))
                    if (!line.empty()) {
                        detail = std::string(line);
                        break;
                    }
            codexToolLine(payload.name, detail);
        }
    }

    std::vector<TranscriptEntry> take() { return std::move(entries_); }

private:
    static std::string toolLine(const std::string& name,
                                const std::optional<TranscriptReader::ToolInput>& input) {
        if (!input)
            return name;
        // The order is the preference: the first field present wins, so a call with both a command
        // and a description shows the command. A field that is present but empty wins too.
        for (const auto* detail : {&input->command, &input->filePath, &input->path, &input->pattern,
                                   &input->url, &input->description, &input->prompt}) {
            if (!*detail)
                continue;
            std::string oneLine = **detail;
            std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
            auto boundaries = unicode::graphemeBoundaries(oneLine);
            // The boundaries include both the start and the end of the text, hence one more than
            // there are characters. Entry 200 is the byte offset where the 201st character begins,
            // so cutting there never splits one: of 250 characters the first 200 stay.
            if (boundaries.size() - 1 > 200)
                oneLine.resize(boundaries[200]);
            return name + ": " + oneLine;
        }
        return name;
    }

    void codexMessage(const TranscriptReader::CodexPayload& payload) {
        Role role;
        if (payload.role == "user")
            role = Role::user;
        else if (payload.role == "assistant")
            role = Role::assistant;
        else
            return;
        std::string text;
        // A flag is used rather than a test for empty text, so that an empty first part still gets
        // its line break: "" and "a" join to "\na".
        bool first = true;
        if (payload.content)
            for (const auto& part : *payload.content)
                if (part.text) {
                    text += (first ? "" : "\n") + *part.text;
                    first = false;
                }
        if (text.empty() || isInstructions(text))
            return;
        appendCodex(role, std::move(text));
    }

    void codexToolLine(const std::optional<std::string>& name, const std::optional<std::string>& detail) {
        if (!name)
            return;
        appendCodex(Role::tool, !detail || detail->empty() ? *name : *name + ": " + *detail);
    }

    std::vector<TranscriptEntry> entries_;
};

} // namespace

std::vector<TranscriptEntry> TranscriptReader::entries(const std::string& path) const {
    return entries(path, entriesByteLimit, entriesLineLimit);
}

std::vector<TranscriptEntry> TranscriptReader::entries(const std::string& path, std::size_t byteLimit,
                                                       std::size_t lineLimit) const {
    int descriptor = AgentFiles::openRegular(path);
    if (descriptor < 0)
        return {};
    EntryList list;
    // Lines that are empty or do not decode are skipped, and reading goes on with the next.
    auto handle = [&](std::string_view line) {
        if (line.empty())
            return;
        auto decoded = decodeLine(line);
        if (!decoded)
            return;
        if (decoded->payload)
            list.codexLine(*decoded->payload);
        else
            list.claudeLine(*decoded);
    };

    std::string line;      // the line read so far
    bool overlong = false; // the line outgrew the limit: its bytes are passed over up to its end
    std::string unchecked; // the bytes of a character cut between two reads
    std::size_t total = 0;
    bool complete = false; // read to the end of the file
    std::vector<char> buffer(1 << 20);
    while (total < byteLimit) {
        ssize_t count = read(descriptor, buffer.data(), std::min(buffer.size(), byteLimit - total));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // A failed read, such as of a file going away, keeps what was read before.
            complete = count == 0;
            break;
        }
        total += static_cast<std::size_t>(count);
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(count));

        unchecked.append(chunk);
        // Holds back a character cut by the end of the chunk. If a read ends after the first of
        // the two bytes of "é", that byte waits in `unchecked` and is judged together with the
        // second after the next read.
        auto whole = utf8::withoutCutTail(unchecked);
        if (!utf8::isValid(whole)) {
            close(descriptor);
            return {};
        }
        unchecked.erase(0, whole.size());

        while (!chunk.empty()) {
            auto end = chunk.find('\n');
            auto piece = chunk.substr(0, end);
            // The length counts what earlier reads gathered: with a limit of 10, 8 bytes held and
            // a piece of 3 make the line overlong. Its memory is given back at once, as the rest
            // is not stored.
            if (!overlong && line.size() + piece.size() > lineLimit) {
                overlong = true;
                line.clear();
                line.shrink_to_fit();
            }
            if (!overlong)
                line.append(piece);
            // No line end in this chunk: the piece stays in `line`, and the next read continues
            // it.
            if (end == std::string_view::npos)
                break;
            if (!overlong)
                handle(line);
            // Also ends the skipping of an overlong line, so the one after it is read normally.
            line.clear();
            overlong = false;
            chunk.remove_prefix(end + 1);
        }
    }
    close(descriptor);
    // Only at the true end of the file is a last line without a line break known to be whole.
    // After the byte limit or a failed read it may be cut, so it is dropped.
    if (complete) {
        if (!unchecked.empty())
            return {}; // ends inside a character
        if (!overlong)
            handle(line);
    }
    return list.take();
}

} // namespace corvanta
