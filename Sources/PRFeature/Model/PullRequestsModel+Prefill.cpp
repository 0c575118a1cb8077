/*
 * Fills blank title and body fields from the branch's commit messages. A single message gives its
 * first line as the title and the rest as the body, while several give the first one's title and a
 * list of the others' titles. Blankness is tested before the messages are read and again in apply.
 */
#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaDomain/Terminal/Wrapping.h"
#include "PRFeature/Model/PullRequestsModel.h"

namespace corvanta {

namespace {

bool isBlank(std::string_view text) {
    return characters::trimmingSpacesAndNewlines(text).empty();
}

} // namespace

QCoro::Task<> PullRequestsModel::prefillFromSingleCommit(Worktree worktree) {
    auto self = shared_from_this();
    // Text in either field stops the prefill here, whereas apply later decides for each field by
    // itself.
    if (!isBlank(self->prTitle_) || !isBlank(self->prBody_))
        co_return;
    std::vector<std::string> messages;
    try {
        auto reading = self->operations_.fetchCommitMessages(std::move(worktree), self->listedRange());
        messages = co_await reading;
    } catch (...) {
        // The binding answers an empty list on failure; a replaced operation that throws counts the same.
        co_return;
    }
    if (messages.empty())
        co_return;
    if (messages.size() == 1) {
        self->apply(description(messages.front()), false);
        co_return;
    }
    // Messages titled A, B and C give the title A and the body lines "- B" and "- C". The bodies
    // of all the messages are left out.
    Description made{description(messages.front()).title, {}};
    for (std::size_t index = 1; index < messages.size(); ++index) {
        if (index > 1)
            made.body += "\n";
        made.body += "- " + description(messages[index]).title;
    }
    // Applied only to fields still blank: text typed while the messages were read stays.
    self->apply(made, false);
}

void PullRequestsModel::apply(const Description& description, bool replacing) {
    if (replacing || isBlank(prTitle_))
        setPrTitle(description.title);
    if (replacing || isBlank(prBody_))
        setPrBody(description.body);
}

PullRequestsModel::Description PullRequestsModel::description(std::string_view splitFromMessage) {
    // The split has to yield at least one line, because front() on an empty container is
    // undefined.
    auto lines = characters::lines(splitFromMessage);
    Description made{std::string(lines.front()), {}};
    std::string rest;
    for (std::size_t index = 1; index < lines.size(); ++index) {
        if (index > 1)
            rest += "\n";
        rest += lines[index];
    }
    // Trimmed before unwrapping, so the blank line that commonly follows a subject does not open
    // the body.
    made.body = Wrapping::unwrapped(characters::trimmingSpacesAndNewlines(rest));
    return made;
}

} // namespace corvanta
