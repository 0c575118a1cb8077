/*
 * Works on the text of the pull request form, which is held as a free body and a template part.
 * joined() puts the two together and splitTemplate() finds the seam again in a finished
 * description. disclosure() draws on the stored sessions and their launch arguments to word one
 * sentence about the agent used, and disclosing() places that sentence in a template.
 * tickTemplateBoxes() runs the last two in turn on the form's own template.
 */
#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaDomain/Sessions/AgentOptionName.h"
#include "CorvantaDomain/Sessions/SessionName.h"
#include "PRFeature/Model/PullRequestsModel.h"

#include <array>

namespace corvanta {

namespace {

// Byte sequences of the characters that end a line: line feed, carriage return, vertical tab, form
// feed, next line, line separator and paragraph separator ("\r\n" is a carriage return, then a line feed).
constexpr std::array<std::string_view, 7> lineBreaks{"\n",       "\r",           "\v",          "\f",
                                                     "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};

bool endsWithLineBreak(std::string_view text) {
    for (auto lineBreak : lineBreaks)
        if (text.ends_with(lineBreak))
            return true;
    return false;
}

std::size_t lineBreakLength(std::string_view text) {
    for (auto lineBreak : lineBreaks)
        if (text.starts_with(lineBreak))
            return lineBreak.size();
    return 0;
}

// The lines of a text cut at every line-ending character, "\r\n" counting as one break; empty lines
// are dropped.
std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    // The views point into the given text, which must outlive them. For "a\r\n\r\nb" the result is
    // "a" and "b".
    std::vector<std::string_view> found;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        auto length = lineBreakLength(text.substr(at));
        if (length == 0) {
            ++at;
            continue;
        }
        // Two breaks in a row leave start equal to at, so the empty line between them is not
        // added.
        if (at > start)
            found.push_back(text.substr(start, at - start));
        if (text.substr(at).starts_with("\r\n"))
            length = 2;
        at += length;
        start = at;
    }
    if (start < text.size())
        found.push_back(text.substr(start));
    return found;
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> found;
    for (auto word : characters::split(text, " "))
        if (!word.empty())
            found.push_back(word);
    return found;
}

// The search resumes behind the inserted text, so a replacement is never matched again. An empty
// search text would match at every position and the loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string tickedBoxes(std::string text) {
    replaceAll(text, "- [ ]", "- [x]");
    replaceAll(text, "* [ ]", "* [x]");
    return text;
}

// A line's text without the carriage return of a "\r\n" line end.
std::string_view withoutCarriageReturn(std::string_view line) {
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index > 0)
            text += '\n';
        text += lines[index];
    }
    return text;
}

// Shared by disclosure(), which ends its sentence with these words, and disclosing(), which knows
// an earlier sentence by them. After a change of wording, sentences already in a template are no
// longer recognised and a second one is inserted.
constexpr std::string_view sentenceEnding = "with local review and testing.";

} // namespace

// Only the template is trimmed; the body is kept as typed. "Fix" and "\n## Why\n" become
// "Fix\n\n## Why", and a blank template adds nothing, not even the separator.
std::string PullRequestsModel::joined(std::string_view body, std::string_view template_) {
    auto trimmed = characters::trimmingSpacesAndNewlines(template_);
    if (trimmed.empty())
        return std::string(body);
    return std::string(body) + "\n\n" + std::string(trimmed);
}

// Recognises the template by its first non-blank line alone, so the user may have changed
// everything below it. Without such a line in the template, or with too few copies of it in the
// description, there is no split.
std::optional<PullRequestsModel::TemplateSplit> PullRequestsModel::splitTemplate(std::string_view from,
                                                                                 std::string_view template_) {
    std::vector<std::string_view> kept;
    for (auto line : nonEmptyLines(template_))
        if (!characters::trimmingSpacesAndNewlines(line).empty())
            kept.push_back(line);
    if (kept.empty())
        return std::nullopt;
    auto first = kept.front();
    std::size_t repeats = 0;
    for (std::size_t index = 1; index < kept.size(); ++index)
        repeats += kept[index] == first ? 1 : 0;

    // Only whole lines count: "## Why" is not found inside "## Why not", nor in the middle of a
    // sentence.
    std::vector<std::size_t> occurrences;
    for (auto at = from.find(first); at != std::string_view::npos; at = from.find(first, at + 1)) {
        bool startsLine = at == 0 || endsWithLineBreak(from.substr(0, at));
        auto end = at + first.size();
        bool endsLine = end == from.size() || lineBreakLength(from.substr(end)) > 0;
        if (startsLine && endsLine)
            occurrences.push_back(at);
    }
    // The template's own repetitions of its first line come last; any earlier copy is the user's.
    if (occurrences.size() <= repeats)
        return std::nullopt;
    // If the template holds "---" twice, repeats is 1. With three such lines in the description
    // the index is 3 - 1 - 1 = 1, so the template starts at the second and the first stays in the
    // body.
    auto at = occurrences[occurrences.size() - 1 - repeats];
    return TemplateSplit{std::string(characters::trimmingSpacesAndNewlines(from.substr(0, at))),
                         std::string(from.substr(at))};
}

// Answers nothing when no line mentions "AI/LLM", so the caller can leave the template alone.
// Otherwise the sentence goes below that question, replacing one written there before, which makes
// repeated calls harmless to the length of the text.
std::optional<std::string> PullRequestsModel::disclosing(std::string_view in, std::string_view sentence) {
    auto views = characters::lines(in);
    std::vector<std::string> lines(views.begin(), views.end());
    std::size_t question = 0;
    while (question < lines.size() && lines[question].find("AI/LLM") == std::string::npos)
        ++question;
    if (question == lines.size())
        return std::nullopt;
    lines[question] = tickedBoxes(lines[question]);
    // A question may be followed by an HTML comment with instructions. The sentence has to go
    // below its closing "-->", since text inside the comment would not be displayed. The search
    // includes the question's own line, and without a closing mark the sentence goes right under
    // the question.
    auto anchor = question;
    while (anchor < lines.size() && lines[anchor].find("-->") == std::string::npos)
        ++anchor;
    if (anchor == lines.size())
        anchor = question;
    // A template with "\r\n" line ends keeps them, and its sentence line is still found again.
    std::string lineEnd = lines[anchor].ends_with('\r') ? "\r" : "";
    // The whole line is replaced, so a changed model or effort does not leave the old sentence
    // behind.
    for (auto index = anchor + 1; index < lines.size(); ++index) {
        if (withoutCarriageReturn(lines[index]).ends_with(sentenceEnding)) {
            std::string end = lines[index].ends_with('\r') ? "\r" : "";
            lines[index] = std::string(sentence) + end;
            return joinedLines(lines);
        }
    }
    // With the anchor at index 2, the blank line lands at 3 and the sentence at 4.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(anchor) + 1,
                 {lineEnd, std::string(sentence) + lineEnd});
    return joinedLines(lines);
}

// The first "--model" decides: "--model a --model b" gives "a". As the last word it has no value,
// and the result is empty.
std::optional<std::string> PullRequestsModel::model(std::string_view inArguments) {
    auto found = words(inArguments);
    for (std::size_t index = 0; index < found.size(); ++index)
        if (found[index] == "--model")
            return index + 1 < found.size() ? std::optional<std::string>(found[index + 1]) : std::nullopt;
    return std::nullopt;
}

// Reads two spellings, and "--effort high" wins over "model_reasoning_effort=high" wherever they
// stand. An "--effort" without a value ends the first search, but the second spelling is still
// tried.
std::optional<std::string> PullRequestsModel::effort(std::string_view inArguments) {
    constexpr std::string_view setting = "model_reasoning_effort=";
    auto found = words(inArguments);
    for (std::size_t index = 0; index < found.size(); ++index) {
        if (found[index] != "--effort")
            continue;
        if (index + 1 < found.size())
            return std::string(found[index + 1]);
        break;
    }
    for (auto word : found)
        if (word.starts_with(setting))
            return std::string(word.substr(setting.size()));
    return std::nullopt;
}

// Settles the session name first, because the agent and the recorded arguments are both looked up
// through it. Each lookup goes from the most specific source to the more general ones, and without
// an agent there is no sentence.
std::optional<std::string> PullRequestsModel::disclosure() const {
    auto item = branchItem();
    if (!item)
        return std::nullopt;
    auto metadata = store_.load();
    std::optional<std::string> sessionName;
    // The worktree may list another branch of its stack than the one checked out, so a session
    // whose name matches the listed branch comes before the worktree's own session.
    if (auto listed = listedBranch()) {
        auto wanted = SessionName::slug(*listed);
        for (const auto& [path, name] : metadata.sessionsByWorktree) {
            if (SessionName::branchSlug(name) == wanted) {
                sessionName = name;
                break;
            }
        }
    }
    if (!sessionName && item->session)
        sessionName = item->session->name;
    if (!sessionName) {
        auto recorded = metadata.sessionsByWorktree.find(item->worktree.path);
        if (recorded != metadata.sessionsByWorktree.end())
            sessionName = recorded->second;
    }

    std::optional<AgentKind> agent;
    if (sessionName) {
        // The agent is read from the end of the session name, after a double hyphen. The running
        // session and then the first past session are asked only when the name does not tell.
        for (auto kind : allAgentKinds) {
            if (sessionName->ends_with("--" + std::string(rawValue(kind)))) {
                agent = kind;
                break;
            }
        }
    }
    if (!agent && item->session && item->session->agent)
        agent = item->session->agent;
    if (!agent && !item->pastSessions.empty())
        agent = item->pastSessions.front().agent;
    if (!agent)
        return std::nullopt;

    // Stays empty when nothing is recorded for the session. model() and effort() then find
    // nothing, and the agent's launch choices fill in: the first model listed and the default
    // effort.
    std::string arguments;
    if (sessionName) {
        auto recorded = metadata.arguments.find(*sessionName);
        if (recorded != metadata.arguments.end())
            arguments = recorded->second;
    }
    auto choices = operations_.launchChoices(*agent);
    auto chosenModel = model(arguments);
    if (!chosenModel && !choices.models.empty())
        chosenModel = choices.models.front();
    auto chosenEffort = effort(arguments);
    if (!chosenEffort)
        chosenEffort = choices.defaultEffort;

    // Model and effort are optional parts. With neither known, the sentence for claudeCode is
    // "Claude, with local review and testing."
    std::string sentence = *agent == AgentKind::claudeCode ? "Claude" : "Codex";
    if (chosenModel)
        sentence += " with " + AgentOptionName::display(*chosenModel, choices.names);
    if (chosenEffort)
        sentence += " at " + AgentOptionName::display(*chosenEffort, {}) + " effort";
    sentence += ", ";
    sentence += sentenceEnding;
    return sentence;
}

// The boxes are ticked even when no agent is known or the template has no AI/LLM question. The
// ticked text is stored first because disclosing() works on the field as it then stands.
void PullRequestsModel::tickTemplateBoxes() {
    setPrTemplate(tickedBoxes(prTemplate_));
    auto sentence = disclosure();
    if (!sentence)
        return;
    if (auto answered = disclosing(prTemplate_, *sentence))
        setPrTemplate(std::move(*answered));
}

} // namespace corvanta
