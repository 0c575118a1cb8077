/*
 * Turns the text of a ".desktop" file into the few values kept of it, and an "Exec" value into the
 * words of a command. `read` fetches the bytes and passes them to `parse`, which walks them once,
 * line by line. The `exec` it stores already has its string escapes undone, so `commandLine` must
 * be given that form and handles only the second layer, quotes and field codes. `localeNames`
 * builds the ranked list that `parse` expects, and `processLocaleNames` feeds it from the
 * environment. A file or command that cannot be used gives an empty optional.
 */
#include "CorvantaUI/Foundation/DesktopEntry.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {
namespace {

// A carriage return is cut only at the end, so lines ending in CR LF read like plain ones. The
// result is a view into the caller's text and must not outlive it.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The escapes of a string value: \s \n \t \r \\; any other backslash stays as it is.
std::string unescapedValue(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (std::size_t index = 0; index < value.size(); ++index) {
        char c = value[index];
        // A backslash in last place has no partner and is kept; the test also keeps the read of
        // the next character in range.
        if (c != '\\' || index + 1 == value.size()) {
            result += c;
            continue;
        }
        char next = value[++index];
        switch (next) {
        case 's':
            result += ' ';
            break;
        case 'n':
            result += '\n';
            break;
        case 't':
            result += '\t';
            break;
        case 'r':
            result += '\r';
            break;
        case '\\':
            result += '\\';
            break;
        default:
            // Both characters stay, because `commandLine` has escapes of its own: a \" in the file
            // must still be \" when it gets there, while \\$ arrives as \$ and ends as a plain
            // dollar sign.
            result += '\\';
            result += next;
        }
    }
    return result;
}

// Empty items are dropped, so the usual closing semicolon adds nothing: "a;b;" and "a;b" both give
// "a" and "b".
std::vector<std::string> splitList(const std::string& value) {
    std::vector<std::string> items;
    std::string item;
    for (char c : value) {
        if (c == ';') {
            if (!item.empty())
                items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty())
        items.push_back(item);
    return items;
}

// The newline counts because `unescapedValue` may have put a real one into the value.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text,
                                                const std::vector<std::string>& locales) {
    DesktopEntry entry;
    bool inGroup = false;
    bool seenGroup = false;
    // The rank of the locale the name came from: lower is more specific; plain "Name" ranks last.
    std::size_t nameRank = locales.size() + 1;
    while (!text.empty()) {
        // Without a final newline `end` is npos: the line is then the whole rest, and the text
        // becomes empty, which ends the loop.
        auto end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Only the first group counts, and it must be the entry's own.
            if (seenGroup)
                break;
            seenGroup = true;
            inGroup = line == "[Desktop Entry]";
            if (!inGroup)
                return std::nullopt;
            continue;
        }
        if (!inGroup)
            continue;
        auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view key = trimmed(line.substr(0, equals));
        std::string value = unescapedValue(trimmed(line.substr(equals + 1)));
        if (key == "Name") {
            // True only until a first name is taken, so a plain "Name" never replaces a localized
            // one, whichever comes first. With locales "de_DE" and "de" the rank starts at 3;
            // "Name" lowers it to 2, "Name[de]" to 1 and "Name[de_DE]" to 0.
            if (nameRank > locales.size()) {
                entry.name = value;
                nameRank = locales.size();
            }
        } else if (key.starts_with("Name[") && key.ends_with("]")) {
            // Five characters of "Name[" and one of "]" are cut: "Name[de]" has 8, which leaves 2,
            // "de". The two tests above guarantee at least 6, so the length cannot wrap around.
            std::string_view locale = key.substr(5, key.size() - 6);
            for (std::size_t rank = 0; rank < locales.size() && rank < nameRank; ++rank)
                if (locales[rank] == locale) {
                    entry.name = value;
                    nameRank = rank;
                }
        } else if (key == "Exec") {
            // For this key and the two below a repeated line replaces the earlier value, whereas a
            // repeated plain "Name" is ignored.
            entry.exec = value;
        } else if (key == "MimeType") {
            entry.mimeTypes = splitList(value);
        } else if (key == "Hidden") {
            entry.hidden = value == "true";
        }
    }
    // Reached with no group by an empty text or one of comments and stray keys. An entry lacking a
    // name or command is still returned, with those strings empty.
    if (!seenGroup)
        return std::nullopt;
    return entry;
}

std::optional<DesktopEntry> DesktopEntry::read(const std::string& path,
                                               const std::vector<std::string>& locales) {
    // Non-blocking, so a FIFO planted under the name cannot stall the caller; checked to be a regular
    // file before a byte is read.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status {};
    std::string text;
    // Asked of the open descriptor, not the path, so the answer holds for the very file read below
    // even if the name is replaced meanwhile. The order matters: `status` means something only
    // once fstat has succeeded.
    bool usable = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                  static_cast<std::size_t>(status.st_size) <= maximumBytes;
    if (usable) {
        // One byte more than allowed tells a full file from a larger one: 65536 bytes leave room
        // for a read that returns 0, while filling all 65537 means the file is too large.
        text.resize(maximumBytes + 1);
        std::size_t filled = 0;
        while (filled < text.size()) {
            auto count = ::read(descriptor, text.data() + filled, text.size() - filled);
            if (count < 0 && errno == EINTR)
                continue;
            // Zero is the end of the file and keeps the result usable; a negative count is a read
            // error and discards what was read so far.
            if (count <= 0) {
                usable = count == 0;
                break;
            }
            filled += static_cast<std::size_t>(count);
        }
        // A file that grew past the limit while being read is refused too.
        usable = usable && filled <= maximumBytes;
        // Cuts the unused zero bytes, which `parse` would otherwise take for content.
        text.resize(filled);
    }
    ::close(descriptor);
    if (!usable)
        return std::nullopt;
    return parse(text, locales);
}

std::optional<std::vector<std::string>> DesktopEntry::commandLine(std::string_view exec,
                                                                  const std::string& url) {
    // Each round of the loop reads one word, quoted or plain. For example, app --title "a b" %u
    // gives four words: app, --title, a b, and the URL.
    std::vector<std::string> words;
    bool usedUrl = false;
    std::size_t index = 0;
    while (true) {
        while (index < exec.size() && isSpace(exec[index]))
            ++index;
        if (index == exec.size())
            break;
        std::string word;
        // A word kept even when empty: a quoted one, or one that holds the URL.
        bool keep = false;
        if (exec[index] == '"') {
            // A quoted word is literal but for the escaped \" \` \$ \\; field codes do not apply in it.
            keep = true;
            ++index;
            bool closed = false;
            while (index < exec.size()) {
                char c = exec[index++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\') {
                    if (index == exec.size())
                        return std::nullopt;
                    char next = exec[index++];
                    if (next != '"' && next != '`' && next != '$' && next != '\\')
                        return std::nullopt;
                    word += next;
                } else if (c == '`' || c == '$') {
                    return std::nullopt;
                } else {
                    word += c;
                }
            }
            // A closing quote must end the word: "a"b is refused, not joined into ab.
            if (!closed || (index < exec.size() && !isSpace(exec[index])))
                return std::nullopt;
        } else {
            while (index < exec.size() && !isSpace(exec[index])) {
                char c = exec[index++];
                // These characters have a meaning only inside a quoted word, so a plain word
                // holding one is refused instead of being taken literally.
                if (c == '"' || c == '\'' || c == '\\' || c == '`' || c == '$')
                    return std::nullopt;
                if (c != '%') {
                    word += c;
                    continue;
                }
                if (index == exec.size())
                    return std::nullopt;
                char code = exec[index++];
                switch (code) {
                case '%':
                    word += '%';
                    break;
                case 'u':
                case 'U':
                    // The URL goes into the finished word and is not scanned again, so spaces,
                    // quotes or percent signs in it neither split the word nor act as codes. It
                    // also joins its surroundings: --url=%u stays one word.
                    word += url;
                    usedUrl = true;
                    keep = true;
                    break;
                case 'f':
                case 'F':
                case 'd':
                case 'D':
                case 'n':
                case 'N':
                case 'i':
                case 'c':
                case 'k':
                case 'v':
                case 'm':
                    // Adds nothing: a word that is only %f stays empty and is dropped below, while
                    // a%fb becomes ab.
                    break;
                default:
                    return std::nullopt;
                }
            }
        }
        if (keep || !word.empty())
            words.push_back(std::move(word));
    }
    // The first word is the program. It can be present yet empty when it was written as "", since
    // quoted words are kept.
    if (words.empty() || words.front().empty())
        return std::nullopt;
    if (!usedUrl)
        words.push_back(url);
    return words;
}

std::vector<std::string> DesktopEntry::localeNames(std::string_view locale) {
    std::string_view modifier;
    // The modifier is cut first because it follows the character set; cutting at the dot first
    // would lose it. It keeps its "@", so it can be appended as it is.
    if (auto at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at);
        locale = locale.substr(0, at);
    }
    if (auto dot = locale.find('.'); dot != std::string_view::npos)
        locale = locale.substr(0, dot);
    // The character set is gone by now, so "C.UTF-8" also gives no names.
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return {};
    // Without an underscore this is the whole locale, and `add` then drops the repeat: "de" gives
    // one name, not two.
    std::string_view language = locale.substr(0, locale.find('_'));
    std::vector<std::string> names;
    auto add = [&names](std::string name) {
        // A name starting with "@" arises when the language part is empty, as in "_DE@euro".
        if (!name.empty() && name.front() != '@' &&
            std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    };
    if (!modifier.empty())
        add(std::string(locale) + std::string(modifier));
    add(std::string(locale));
    if (!modifier.empty())
        add(std::string(language) + std::string(modifier));
    add(std::string(language));
    return names;
}

std::vector<std::string> DesktopEntry::processLocaleNames() {
    // The first variable that is set and not empty decides alone: with LC_ALL at "C" the list is
    // empty, whatever LANG says.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(variable); value && *value)
            return localeNames(value);
    return {};
}

} // namespace corvanta
