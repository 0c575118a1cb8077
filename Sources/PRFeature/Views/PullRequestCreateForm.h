#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "PRFeature/Model/PullRequestsModel.h"
#endif
#include "PRFeature/Views/LabelsRow.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvanta {

class InMemoryUserDefaults;
class UserDefaults;

// The composer of the pull-request tab: with no pull request it composes a new one for the listed
// branch, with one it edits that pull request's title and body. It owns no text: every field reads
// and writes the model's composer members, which store the draft. It keeps only whether its own
// generation runs and whether it is asking before typed text is replaced.
class PullRequestCreateForm : public QWidget {
    Q_OBJECT
public:
    // What the form reads beside its model; all outlive it.
    struct Environment {
        UserDefaults* defaults = nullptr; // fonts; "utilityTab" is written here after a failed generation
        // Asks before typed text is replaced: the question and the title of the button that goes on;
        // true to go on. Empty asks with a message box.
        std::function<bool(const QString& title, const QString& text)> confirm{};
    };

    static constexpr const char* generateQuestion = "Replace what you typed with a generated description?";
    static constexpr const char* resetQuestion = "Replace what you typed with the commit message?";
    static constexpr const char* ownWordsHelp =
        "The description in your own words; the template below is appended after it";
    static constexpr const char* asOnGitHubHelp = "The description as it will read on GitHub once saved";

    PullRequestCreateForm(std::shared_ptr<PullRequestsModel> model, std::optional<PullRequestSummary> editing,
                          Environment environment, QWidget* parent = nullptr);
    ~PullRequestCreateForm() override;

    bool isCreating() const { return !editing_.has_value(); }
    bool isGenerating() const { return isGenerating_; }
    bool isConfirmingGenerate() const { return isConfirmingGenerate_; }
    bool isConfirmingReset() const { return isConfirmingReset_; }
    // A stacked branch below waits to be pushed (creating only), or the model opens, saves or runs a
    // branch action.
    bool isBlocked() const;
    // Generating or blocked: the fields ignore edits, the labels, generate and reset controls are off.
    bool isLocked() const { return isGenerating_ || isBlocked(); }
    bool showsTemplate() const;
    QString bodyHelp() const;

    // The generate button: at once when nothing is typed, else after asking; never while running.
    void generate();
    // The reset button: at once when nothing is typed, else after asking.
    void reset();
    // The labels row's pick: a chosen label goes, a missing one is appended.
    void toggleLabel(const std::string& label);

    // The parts, for the tab and for tests.
    QLabel* header() const { return header_; }
    QLabel* waitingLine() const { return waitingLine_; }
    QLineEdit* titleField() const { return titleField_; }
    QToolButton* generateButton() const { return generateButton_; }
    QToolButton* resetButton() const { return resetButton_; }
    QWidget* spinner() const { return spinner_; }
    LabelsRow* labelsRow() const { return labelsRow_; }
    QPlainTextEdit* bodyEditor() const { return bodyEditor_; }
    QWidget* templateHeader() const { return templateHeader_; }
    QPushButton* fillTemplateButton() const { return fillTemplateButton_; }
    QPlainTextEdit* templateEditor() const { return templateEditor_; }

signals:
    // A generation run started here has ended; `applied` as the model answered.
    void generationEnded(bool applied);

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    QWidget* outlined(QWidget* content, int horizontal, int vertical);
    void applyLook();
    void refresh();
    void refreshLabels();
    static void showText(QPlainTextEdit* editor, const std::string& text, bool& writing);
    bool typedNothing() const;
    bool ask(const char* question, const char* button);
    void startGeneration(bool replacing);

    std::shared_ptr<PullRequestsModel> model_;
    std::optional<PullRequestSummary> editing_;
    Environment environment_;
    std::unique_ptr<InMemoryUserDefaults> ownDefaults_; // when the environment gives none
    UserDefaults* defaults_ = nullptr;

    bool isGenerating_ = false;
    bool isConfirmingGenerate_ = false;
    bool isConfirmingReset_ = false;
    bool writing_ = false; // a field is being set from the model

    QVBoxLayout* stack_ = nullptr;
    QLabel* header_ = nullptr;
    QLabel* waitingLine_ = nullptr;
    QWidget* titleRow_ = nullptr;
    QLineEdit* titleField_ = nullptr;
    QStackedWidget* generateSlot_ = nullptr;
    QToolButton* generateButton_ = nullptr;
    QWidget* spinner_ = nullptr;
    QToolButton* resetButton_ = nullptr;
    QWidget* labelsSlot_ = nullptr;
    QPointer<LabelsRow> labelsRow_;
    struct ShownLabels {
        std::vector<std::string> picked, available;
        bool isEnabled = false;
        bool operator==(const ShownLabels&) const = default;
    };
    std::optional<ShownLabels> shownLabels_;
    QLabel* bodyCaption_ = nullptr;
    QWidget* bodyFrame_ = nullptr;
    QPlainTextEdit* bodyEditor_ = nullptr;
    QWidget* templateHeader_ = nullptr;
    QLabel* templateCaption_ = nullptr;
    QPushButton* fillTemplateButton_ = nullptr;
    QWidget* templateFrame_ = nullptr;
    QPlainTextEdit* templateEditor_ = nullptr;
};

} // namespace corvanta
