/*
 * Builds the settings part of the popover: a waiting view at first, then a column with the
 * caller's source controls, the push check box and the findings. The widgets are made once;
 * afterwards a redraw registered on the section only drops the waiting view and switches
 * visibility and enabled state from the control's flags. The push box goes through bind, which
 * sends clicks to the stored record and reads the box's state back from it, so the box is no
 * second home for the setting.
 */
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Status/LaunchProgressView.h"
#include "FeedbackFeature/Control/FeedbackControl.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvanta {

namespace {
constexpr int spacing = 8;
constexpr const char* loadingTitle = "Loading feedback";
constexpr const char* localWaitingOn = "local review findings";
// Holds a typographic apostrophe, so it has to be read with fromUtf8; fromLatin1 would turn each
// of its bytes into a character of its own.
constexpr const char* remoteWaitingOn = "this branch\u2019s pull request";
constexpr const char* pushTitle = "Push fixes automatically";
constexpr const char* pushHelp = "Shared by all sources; pushes wait until local review rounds finish";

} // namespace

void FeedbackControl::bind(QAbstractButton* toggle, Binding<bool> binding) {
    toggle->setCheckable(true);
    // Both lambdas outlive this call and use the same binding, hence the shared pointer. Writing
    // hangs on clicked, which setChecked does not emit, so a redraw cannot write a value back.
    auto shared = std::make_shared<Binding<bool>>(std::move(binding));
    connect(toggle, &QAbstractButton::clicked, toggle, [shared](bool checked) { shared->set(checked); });
    follow(toggle, [toggle, shared] {
        // The stored value wins: a refused write shows the setting as it still is.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(shared->get());
    });
}

QWidget* FeedbackControl::makeConfigurationSection(SourceControls sources, QWidget* parent) {
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("feedbackConfiguration"));
    auto* outer = new QVBoxLayout(section);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Shown until the first reload ends, whichever way; later reloads never bring it back.
    QPointer<QWidget> loading;
    if (isLoading_) {
        auto* view = LaunchProgressView::waiting(
            QString::fromLatin1(loadingTitle),
            QString::fromUtf8(inputs_.localOnly ? localWaitingOn : remoteWaitingOn), section);
        view->setObjectName(QStringLiteral("feedbackLoading"));
        view->setFontSettings(&defaults_.store());
        outer->addWidget(view);
        loading = view;
    }

    auto* column = new QWidget(section);
    column->setObjectName(QStringLiteral("feedbackSettings"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    if (sources)
        if (auto* controls = sources(*this, column))
            layout->addWidget(controls);
    QWidget* pushHost = nullptr;
    QCheckBox* push = nullptr;
    if (!inputs_.localOnly) {
        // Qt shows no help over a disabled box: the host carries it, so a record without a pull
        // request still tells what the setting is.
        pushHost = new QWidget(column);
        auto* row = new QHBoxLayout(pushHost);
        row->setContentsMargins(0, 0, 0, 0);
        push = new QCheckBox(QString::fromLatin1(pushTitle), pushHost);
        push->setObjectName(QStringLiteral("feedbackPushAutomatically"));
        row->addWidget(push);
        row->addStretch(1);
        hoverHelp(pushHost, QString::fromLatin1(pushHelp));
        bind(push, binding(&PullRequestAutomation::pushAutomatically));
        layout->addWidget(pushHost);
    }
    layout->addWidget(makeFindingsSection(column));
    outer->addWidget(column);
    column->setVisible(!isLoading_);

    // follow also draws at once, so this stands last, when everything it captures exists. The
    // guarded pointer empties itself when the view is deleted, so the swap happens a single time.
    follow(section, [this, column, push, loading]() mutable {
        if (!isLoading_ && loading) {
            delete loading;
            column->setVisible(true);
        }
        column->setEnabled(!isStarting_);
        // The box is null for a control built as local only. A record numbered 0 leaves it
        // disabled, one numbered 12 enables it.
        if (push)
            push->setEnabled(state().number >= 1);
    });
    return section;
}

} // namespace corvanta
