/*
 * Turns git's raw output into ids, ref names and paths, and throws MalformedGitAnswer with a
 * shortened quote when the text has another form. The parsers drop at most one closing line feed
 * and trim nothing else, so whatever remains has to pass the check itself. requireObject goes
 * further and recomputes the hash of an object's content.
 */
#include "CorvantaData/Git/GitAnswer.h"

#include "CorvantaData/Git/GitInput.h"

#include <array>
#include <openssl/evp.h>

namespace corvanta::gitanswer {

namespace {

// The answer without the one line feed git ends it with.
std::string_view line(std::string_view answer) {
    // Only one line feed goes: an id followed by two keeps the second, and the callers' checks
    // then reject it.
    if (answer.ends_with('\n'))
        answer.remove_suffix(1);
    return answer;
}

// A short, printable rendering of a rejected answer for the message.
std::string shown(std::string_view answer) {
    constexpr std::size_t kept = 80;
    std::string text;
    // The byte is read as unsigned; as a signed char, the bytes of UTF-8 text would be negative
    // and fall under the 0x20 test, turning into question marks.
    for (unsigned char c : answer.substr(0, kept)) {
        if (c == '\n')
            text += "\\n";
        else if (c < 0x20 || c == 0x7f)
            text += '?';
        else
            text += static_cast<char>(c);
    }
    if (answer.size() > kept)
        text += "…";
    return text;
}

[[noreturn]] void malformed(std::string_view answer, std::string_view what, std::string_view form) {
    throw MalformedGitAnswer("Git's answer for " + std::string(what) + " is not " + std::string(form) +
                             " (\"" + shown(answer) + "\"), so it was not used.");
}

} // namespace

std::string objectID(std::string_view answer, std::string_view what) {
    auto id = line(answer);
    if (!gitinput::isObjectName(id))
        malformed(answer, what, "an object id");
    return std::string(id);
}

std::vector<std::string> objectIDs(std::string_view answer, std::string_view what) {
    std::vector<std::string> ids;
    auto rest = line(answer);
    // An empty answer, or a lone line feed, skips the loop and gives an empty list.
    while (!rest.empty()) {
        auto end = rest.find('\n');
        auto id = rest.substr(0, end);
        if (!gitinput::isObjectName(id))
            malformed(answer, what, "a list of object ids");
        ids.emplace_back(id);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // The closing line feed is already gone, so one with nothing behind it means an extra
        // empty line. Without this test the loop would end quietly and accept it; an empty line in
        // the middle fails the id check above.
        if (end != std::string_view::npos && rest.empty())
            malformed(answer, what, "a list of object ids");
    }
    return ids;
}

std::string refName(std::string_view answer, std::string_view what) {
    auto ref = line(answer);
    if (!ref.starts_with("refs/") || !gitinput::isValidRefName(ref))
        malformed(answer, what, "a ref name");
    return std::string(ref);
}

std::string absolutePath(std::string_view answer, std::string_view what) {
    auto path = line(answer);
    // The explicit length 2 keeps the NUL in the searched set; taken as a plain C string, the
    // literal would end before it.
    if (!path.starts_with('/') || path.find_first_of(std::string_view("\n\0", 2)) != std::string_view::npos)
        malformed(answer, what, "an absolute path");
    return std::string(path);
}

void requireObject(std::string_view kind, std::string_view content, std::string_view id,
                   std::string_view what) {
    if (!gitinput::isObjectName(id))
        malformed(id, what, "an object id");
    const EVP_MD* digest = id.size() == 40 ? EVP_sha1() : EVP_sha256();
    // Git hashes a header ahead of the content: the kind, a space, the byte count and a NUL. A
    // commit of 12 bytes gets "commit 12" plus the NUL, 10 bytes in all.
    auto header = std::string(kind) + " " + std::to_string(content.size()) + '\0';
    std::array<unsigned char, EVP_MAX_MD_SIZE> hash{};
    unsigned int length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // The chain stops at the first step that fails, so a null context is never used; freeing null
    // does nothing, which lets one call serve both outcomes.
    bool hashed = context && EVP_DigestInit_ex(context, digest, nullptr) == 1 &&
                  EVP_DigestUpdate(context, header.data(), header.size()) == 1 &&
                  EVP_DigestUpdate(context, content.data(), content.size()) == 1 &&
                  EVP_DigestFinal_ex(context, hash.data(), &length) == 1;
    EVP_MD_CTX_free(context);
    std::string hex;
    constexpr const char* digits = "0123456789abcdef";
    for (unsigned int index = 0; hashed && index < length; ++index) {
        // The high half of the byte comes first, so 0xa3 becomes "a3", in lowercase like the id it
        // is compared with.
        hex += digits[hash[index] >> 4];
        hex += digits[hash[index] & 0xf];
    }
    // A digest that could not be computed counts as a mismatch, so unverified content is refused.
    if (!hashed || hex != id)
        throw MalformedGitAnswer("Git's answer for " + std::string(what) + " is not the object " +
                                 std::string(id) + ", so it was not used.");
}

} // namespace corvanta::gitanswer
