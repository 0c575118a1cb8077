#pragma once

// One review conversation in a list of them: a pull request's thread on GitHub or a local review's
// finding. A one-line header folds it, copies it and opens its file; unfolded it shows the reviewed
// code, the comments as Markdown and the actions the caller offers. The row keeps only the user's fold
// choice and whether its resolve-on-push action runs; every effect but copying is a caller's callback.

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Reviews/ReviewThread.h"
#include "CorvantaDomain/Sessions/AgentKind.h"
#include "CorvantaUI/Controls/BusyButton.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace corvanta {

class ReviewThreadRow : public QWidget {
    Q_OBJECT
public:
    // What the caller shows and offers; an empty callback is an action not offered.
    struct Inputs {
        ReviewThread thread{};
        std::function<void()> onEdit{};
        std::optional<AgentKind> localReviewer{}; // present: a local finding by that agent
        ButtonAction onMakeFix{};
        ButtonAction onToggleResolved{};
        ButtonAction onToggleResolveOnPush{};
        bool isPendingResolution = false; // marked to resolve after the next confirmed push
        bool allowsActions = true;
        bool allowsFix = true;
        bool showsCodeContext = true;
    };

    // Where fonts come from (none: the desktop's own) and where a clicked link in a comment goes.
    struct Environment {
        const UserDefaults* defaults = nullptr;
        std::function<void(const QUrl&)> openLink{};
    };

    enum class IconColour { own, green, secondary };
    struct ConversationIcon {
        std::string image; // a name of the icon table
        IconColour colour = IconColour::secondary;
        QString accessibilityLabel;
        QString hoverHelp; // empty: none
        bool operator==(const ConversationIcon&) const = default;
    };

    enum class Action { resolveOnPush, resolve, makeFix };
    inline static constexpr std::array<Action, 3> allActions{Action::resolveOnPush, Action::resolve,
                                                             Action::makeFix};
    struct ActionFace {
        Action action = Action::resolve;
        QString title;
        QString busyTitle;
        QString hoverHelp;
        bool prominent = false;
        bool disabled = false;
        bool operator==(const ActionFace&) const = default;
    };

    explicit ReviewThreadRow(Inputs inputs, QWidget* parent = nullptr);
    ReviewThreadRow(Inputs inputs, Environment environment, QWidget* parent = nullptr);

    // The caller's next drawing of the same conversation. A change of the thread's resolution or of the
    // pending mark drops the user's fold choice.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }

    // Empty until the user folds or unfolds; then the one choice made last.
    const std::vector<bool>& expandOverrides() const { return expandOverrides_; }
    bool isUpdatingResolution() const { return isUpdatingResolution_; }
    bool isExpanded() const;
    // The fold toggle's press.
    void toggleExpanded();
    // The copy button's press: the conversation as text, with its file and line, on the clipboard.
    void copyConversation() const;

    // Whether the unfolded part has been built: it is built when first unfolded.
    bool hasBuiltBody() const { return content_ != nullptr; }

    // The header's texts as drawn now.
    QString statusWord() const;
    QString foldAccessibilityLabel() const;
    QString foldAccessibilityValue() const;
    QString foldHoverHelp() const;

    // "path:line", or the path alone.
    static std::string anchor(const ReviewThread& thread);
    // The comments as one Markdown text: each body, with the author in bold before a comment whose
    // author differs from the one before (never before the first).
    static std::string markdown(const std::vector<ReviewThreadComment>& comments);
    // A fenced block holding the code unchanged, its fence longer than any backtick run in it.
    static std::string fenced(std::string_view code);
    static QString statusWord(const ReviewThread& thread, bool isPendingResolution, bool isLocal);
    static ConversationIcon conversationIcon(const ReviewThread& thread, bool isPendingResolution,
                                             std::optional<AgentKind> localReviewer);
    // The action line's buttons, in order, for these inputs.
    static std::vector<ActionFace> actionFaces(const Inputs& inputs, bool isUpdatingResolution);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct ActionSlot {
        BusyButton* button = nullptr;
        std::optional<ActionFace> face;
    };

    void buildHeader();
    void buildBody();
    void buildContent();
    void refresh();
    void refreshHeader();
    void refreshActions();
    void refreshActionsSoon();
    BusyButton* makeActionButton(const ActionFace& face);
    ButtonAction actionFor(Action action);
    QFont interfaceFont(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt,
                        bool monospaced = false) const;
    void refreshIcons();
    // Unfolding shows the conversation with the standard quick animation.
    static void fadeIn(QWidget* view);

    // The button actions run as coroutines of their own, holding what they need by value, so that a row
    // or a button going away in the middle leaves nothing dangling.
    static QCoro::Task<> runResolveOnPush(QPointer<ReviewThreadRow> row, ButtonAction action);
    static QCoro::Task<> runThenRefresh(QPointer<ReviewThreadRow> row, ButtonAction action);

    Inputs inputs_;
    Environment environment_;
    std::vector<bool> expandOverrides_;
    bool isUpdatingResolution_ = false;

    QVBoxLayout* column_ = nullptr;
    QAbstractButton* foldToggle_ = nullptr;
    QLabel* chevron_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* author_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* anchor_ = nullptr;
    QAbstractButton* copyButton_ = nullptr;
    QAbstractButton* editButton_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* content_ = nullptr; // the reviewed code and the comments
    QWidget* actionLine_ = nullptr;
    QHBoxLayout* actionLayout_ = nullptr;
    std::array<ActionSlot, 3> actionSlots_{};
};

} // namespace corvanta
