#pragma once

#ifndef Q_MOC_RUN
#include "CorvantaData/Autofix/FeedbackPrompt.h"
#include "CorvantaDomain/Sessions/AgentChoices.h"
#include "CorvantaDomain/Sessions/AgentKind.h"
#endif

#include <QWidget>
#include <functional>
#include <vector>

class QComboBox;
class QVBoxLayout;

namespace corvanta {

class FeedbackPromptEditor;
class ObservableDefaults;
class ReviewAgentSettings;

// Who reviews a worktree by default, the model and effort each agent reviews with, and the wording of
// the feedback-loop prompts. Every control writes its key at once; readers read at the moment of use.
class ReviewSettingsPane : public QWidget {
    Q_OBJECT
public:
    // `choices` is what the dashboard offers each agent when launching.
    ReviewSettingsPane(ObservableDefaults& defaults, std::function<AgentChoices(AgentKind)> choices,
                       QWidget* parent = nullptr);

    QComboBox* reviewerPicker() const { return reviewer_; }
    const std::vector<ReviewAgentSettings*>& agentSettings() const { return agents_; }
    QComboBox* promptPicker() const { return promptPicker_; }
    FeedbackPromptEditor* promptEditor() const { return editor_; }
    FeedbackPrompt prompt() const { return prompt_; }

    // Shows the editor of another prompt; the previous one's text is already stored.
    void setPrompt(FeedbackPrompt prompt);
    // Re-reads the default reviewer.
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    void fillReviewers();

    ObservableDefaults& defaults_;
    QComboBox* reviewer_;
    std::vector<ReviewAgentSettings*> agents_;
    QComboBox* promptPicker_;
    QVBoxLayout* editorSlot_;
    FeedbackPromptEditor* editor_ = nullptr;
    FeedbackPrompt prompt_ = FeedbackPrompt::localReview;
};

} // namespace corvanta
