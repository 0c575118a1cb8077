/*
 * Turns a task, a diff, a commit list or a template into a prompt, sends it through one guarded
 * call to the model and cleans the reply into a usable value. The guard turns an unavailable or
 * throwing model into no answer, so the task methods only have to test for an empty optional. The
 * clean-up and digest helpers are static and keep no state, so they work on fixed text without a
 * model. Lengths are counted in user-perceived characters rather than bytes, so a cut does not
 * split a character.
 */
#include "CorvantaData/Agents/FoundationModelClient.h"

#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaDomain/Kit/Unicode.h"

namespace corvanta {

namespace {

// The first `count` user-perceived characters of the text.
std::string_view prefix(std::string_view text, std::size_t count) {
    // There is one more offset than there are characters: a text of 3 characters has 4 offsets.
    // boundaries[count] is therefore the byte just after the first count characters.
    auto boundaries = unicode::graphemeBoundaries(text);
    return boundaries.size() - 1 <= count ? text : text.substr(0, boundaries[count]);
}

std::optional<std::string> nonEmpty(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    return std::string(text);
}

std::string trimmingCharacters(std::string_view text, std::string_view set) {
    auto begin = text.find_first_not_of(set);
    if (begin == std::string_view::npos)
        return "";
    // The search from the end must succeed, since the one from the start found a character outside
    // the set. For "**Fix**" and the set "*", they give 2 and 4, so 3 bytes are kept.
    return std::string(text.substr(begin, text.find_last_not_of(set) - begin + 1));
}

} // namespace

const std::string FoundationModelClient::branchNameInstructions =
    "Summarise the user's coding task into a short git branch name: two to four lowercase words joined by "
    "underscores, letters and digits only, no prefix. Answer with the branch name alone.";
const std::string FoundationModelClient::commitMessageInstructions =
    "Summarise this git diff as a commit message: a sentence-case imperative subject under fifty characters, "
    "then "
    "a blank line, then one short paragraph on why. No conventional-commit prefix, no quotes, no code "
    "fences. "
    "Answer with the message alone.";
const std::string FoundationModelClient::pullRequestInstructions =
    "Draft a pull request description from the git branch name and commits given: every subject is listed "
    "first, "
    "then each commit's full message while space allows. Synthesise from all of it rather than copying: "
    "never "
    "repeat commit lines verbatim and never write one dash per commit. Answer with the title on the first "
    "line: "
    "one imperative, sentence case summary of the whole branch, under 51 characters, no trailing full stop. "
    "Leave "
    "the second line empty, then summarise what changed and why across the whole branch as a dash list, "
    "grouping "
    "related work, with every line under 73 characters. Answer with the title and body alone.";
const std::string FoundationModelClient::templateInstructions =
    "Fill in the pull request template given after the commit messages. Keep the template's structure, "
    "headings "
    "and checkboxes, replacing placeholders and answering its sections from the commits; tick a checkbox "
    "only when "
    "the commits clearly justify it. Answer with the completed template alone.";

bool FoundationModelClient::isAvailable() const {
    // A null model counts as unavailable; the order of the tests keeps it from being dereferenced.
    return isEnabled && model && model->isAvailable();
}

std::optional<std::string> FoundationModelClient::respond(const std::string& instructions,
                                                          const std::string& prompt) const {
    if (!isAvailable())
        return std::nullopt;
    try {
        return model->respond(instructions, prompt);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> FoundationModelClient::branchName(std::string_view task) const {
    auto answer = respond(branchNameInstructions, std::string(prefix(task, 500)));
    return answer ? branchNameFromModelAnswer(*answer) : std::nullopt;
}

std::optional<std::string> FoundationModelClient::commitMessage(std::string_view diff) const {
    auto answer = respond(commitMessageInstructions, std::string(prefix(diff, 8000)));
    return answer ? nonEmpty(characters::trimmingSpacesAndNewlines(*answer)) : std::nullopt;
}

std::optional<FoundationModelClient::PullRequestDescription>
FoundationModelClient::pullRequestDescription(const std::vector<std::string>& commits,
                                              std::string_view branch) const {
    auto answer = respond(pullRequestInstructions, commitDigest(commits, std::string(branch), 8000));
    return answer ? pullRequestDescriptionFromModelAnswer(*answer) : std::nullopt;
}

std::optional<std::string> FoundationModelClient::filledTemplate(const std::vector<std::string>& commits,
                                                                 std::string_view pullRequestTemplate) const {
    // The template has an allowance of its own, so long commit messages do not shorten it.
    auto prompt = commitDigest(commits, std::nullopt, 8000) + "\n\nTemplate:\n\n" +
                  std::string(prefix(pullRequestTemplate, 8000));
    auto answer = respond(templateInstructions, prompt);
    if (!answer)
        return std::nullopt;
    // Fences go first, so that blank lines they enclosed end up at the edges, where the trim
    // removes them.
    return nonEmpty(characters::trimmingSpacesAndNewlines(strippedCodeFences(*answer)));
}

std::optional<std::string> FoundationModelClient::branchNameFromModelAnswer(std::string_view answer) {
    std::string spaced, lowered = unicode::lowercased(answer);
    for (auto character : unicode::graphemes(lowered)) {
        // Anything but a letter or number becomes a word break: "Fix/login-bug!" turns into "fix
        // login bug " and ends as "fix_login_bug".
        if (characters::isLetter(character) || characters::isNumber(character))
            spaced += character;
        else
            spaced += ' ';
    }
    std::string name;
    std::size_t length = 0;
    for (auto word : characters::split(spaced, " ")) {
        if (word.empty())
            continue;
        // The extra 1 is the underscore before every word but the first. With 36 characters taken,
        // a word of 4 adds 5 and would reach 41, so it is dropped whole, and the loop ends there
        // instead of trying shorter words further on.
        std::size_t added = unicode::graphemeCount(word) + (name.empty() ? 0 : 1);
        if (length + added > 40)
            break;
        if (!name.empty())
            name += '_';
        name += word;
        length += added;
    }
    // This also rejects an empty name, which results when the answer has no words or its first
    // word alone is over 40 characters.
    bool hasLetter = false;
    for (auto character : unicode::graphemes(name))
        hasLetter = hasLetter || characters::isLetter(character);
    if (!hasLetter)
        return std::nullopt;
    return name;
}

std::string FoundationModelClient::commitDigest(const std::vector<std::string>& messages,
                                                const std::optional<std::string>& branch, std::size_t limit) {
    std::string head = branch ? "Branch: " + *branch + "\n\n" : "";
    head += "Subjects:\n";
    bool first = true;
    for (const auto& message : messages) {
        // The subject is the first line that is not empty. A message without one still adds an
        // empty line, so a subject's place in the list matches the commit number used in the
        // details.
        std::string_view subject;
        for (auto line : characters::lines(message))
            if (!line.empty()) {
                subject = line;
                break;
            }
        head += (first ? "" : "\n") + std::string(subject);
        first = false;
    }
    std::string blocks;
    std::size_t length = unicode::graphemeCount(head);
    for (std::size_t index = 0; index < messages.size(); ++index) {
        // A message without a line break is already given in full by its subject.
        if (messages[index].find('\n') == std::string::npos)
            continue;
        std::string block = "\n\nCommit " + std::to_string(index + 1) + ":\n" + messages[index];
        std::size_t blockLength = unicode::graphemeCount(block);
        // The first block that does not fit ends the details, even if a later one would. With a
        // limit of 8000, a head of 7900 and a block of 150 make 8050, so no details are added. The
        // subjects stay in any case, even when they alone exceed the limit.
        if (length + blockLength > limit)
            break;
        blocks += block;
        length += blockLength;
    }
    return blocks.empty() ? head : head + "\n\nDetails:" + blocks;
}

std::string FoundationModelClient::strippedCodeFences(std::string_view text) {
    std::string kept;
    bool first = true;
    for (auto line : characters::lines(text)) {
        // Only the fence lines are dropped and the text between them stays. Indented fences and
        // those followed by a language name match as well.
        if (characters::trimmingSpacesAndTabs(line).starts_with("```"))
            continue;
        if (!first)
            kept += '\n';
        kept += line;
        first = false;
    }
    return kept;
}

std::string FoundationModelClient::collapsedListMarker(std::string_view line) {
    std::size_t indentation = line.find_first_not_of(' ');
    // A line that is empty or all spaces counts wholly as indentation, which leaves no marker to
    // find and returns the line unchanged.
    if (indentation == std::string_view::npos)
        indentation = line.size();
    std::string_view rest = line.substr(indentation);
    bool removed = false;
    // Each round takes off one dash and the spaces after it: "  - - Fix" keeps an indentation of
    // 2, its rest shrinks from "- - Fix" to "- Fix" to "Fix", and the result is "  - Fix".
    while (rest.starts_with("- ")) {
        rest.remove_prefix(1);
        // When only spaces are left, the search gives npos; the minimum turns that into the
        // remaining length, so the rest becomes empty.
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        removed = true;
    }
    if (!removed)
        return std::string(line);
    return std::string(line.substr(0, indentation)) + "- " + std::string(rest);
}

std::optional<FoundationModelClient::PullRequestDescription>
FoundationModelClient::pullRequestDescriptionFromModelAnswer(std::string_view answer) {
    auto stripped = strippedCodeFences(answer);
    auto text = characters::trimmingSpacesAndNewlines(stripped);
    auto lines = characters::lines(text);
    // The outer trim is needed because removing a heading mark exposes the space behind it: "# Fix
    // login" becomes " Fix login" and then "Fix login".
    auto title = std::string(characters::trimmingSpacesAndTabs(
        trimmingCharacters(characters::trimmingSpacesAndTabs(lines.front()), "#*\"'`")));
    if (title.empty())
        return std::nullopt;
    std::string body;
    // The blank line expected after the title is taken along here and trimmed off at the end.
    for (std::size_t index = 1; index < lines.size(); ++index)
        body += (index == 1 ? "" : "\n") + collapsedListMarker(lines[index]);
    auto firstCharacter = unicode::graphemes(title).front();
    // The upper-case form may differ in byte length, so the remainder is cut by the size of the
    // original character.
    title = unicode::uppercased(firstCharacter) + title.substr(firstCharacter.size());
    return PullRequestDescription{std::move(title), std::string(characters::trimmingSpacesAndNewlines(body))};
}

} // namespace corvanta
