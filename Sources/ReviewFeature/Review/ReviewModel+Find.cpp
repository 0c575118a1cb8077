/*
 * Connects the model's find fields to DiffFind, which does the searching and stepping on a state
 * value. Each method packs the query, targets and current position into such a state, and the two
 * that change something write the result back through the setters.
 */
#include "ReviewFeature/Review/ReviewModel.h"

namespace corvanta {

namespace {

DiffFindState findState(const std::string& query, const std::vector<ReviewModel::FindTarget>& targets,
                        std::int64_t current) {
    DiffFindState state{query, {}, current};
    for (const auto& target : targets)
        state.targets.push_back({target.file, target.hunk});
    return state;
}

std::vector<ReviewModel::FindTarget> modelTargets(const DiffFindState& state) {
    std::vector<ReviewModel::FindTarget> targets;
    for (const auto& target : state.targets)
        targets.push_back({target.file, target.hunk});
    return targets;
}

} // namespace

std::vector<TextRange> ReviewModel::findRanges(const QString& text) const {
    return DiffFind::findRanges(text, QString::fromStdString(findQuery_));
}

// The new state is complete before the first setter runs, so targets and position come from the
// same result. Observers of the targets are told while the old position still stands, until the
// second setter runs.
void ReviewModel::updateFindTargets() {
    auto next = DiffFind::updated(findState(findQuery_, findTargets_, currentFind_), findQuery_, files_);
    setFindTargets(modelTargets(next));
    setCurrentFind(next.current);
}

std::optional<std::string> ReviewModel::currentFindTarget() const {
    return DiffFind::currentTarget(findState(findQuery_, findTargets_, currentFind_));
}

void ReviewModel::moveFind(std::int64_t step) {
    setCurrentFind(DiffFind::moved(findState(findQuery_, findTargets_, currentFind_), step).current);
}

std::string ReviewModel::findSummary() const {
    return DiffFind::summary(findState(findQuery_, findTargets_, currentFind_));
}

} // namespace corvanta
