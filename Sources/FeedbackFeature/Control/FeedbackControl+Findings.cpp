#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "FeedbackFeature/Control/FeedbackControl.h"
#include "FeedbackFeature/Conversations/ReviewThreadRow.h"
#include "FeedbackFeature/Status/LocalReviewDetailsView.h"
#include "FeedbackFeature/Widgets/DisclosureButton.h"

#include <QPointer>
#include <QVBoxLayout>
#include <map>

namespace corvanta {

namespace {
constexpr int spacing = 8;

// A finding as the control shows it: read-only here, with its code, no edit and no fix or resolve.
ReviewThreadRow::Inputs findingInputs(const ReviewThread& thread, AgentKind reviewer) {
    ReviewThreadRow::Inputs inputs;
    inputs.thread = thread;
    inputs.localReviewer = reviewer;
    inputs.allowsActions = true;
    inputs.allowsFix = true;
    inputs.showsCodeContext = true;
    inputs.isPendingResolution = false;
    return inputs;
}

// What the disclosure shows now, so that a redraw rebuilds only when the review changed.
struct Shown {
    std::optional<LocalReview> review;
    bool built = false;
    LocalReviewDetailsView* details = nullptr;
    std::map<std::string, QPointer<ReviewThreadRow>> rows; // by thread id
};
} // namespace

QWidget* FeedbackControl::makeFindingsSection(QWidget* parent) {
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("feedbackFindings"));
    auto* outer = new QVBoxLayout(section);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(spacing);
    auto* disclosure = new DisclosureButton(QString(), section);
    disclosure->setObjectName(QStringLiteral("feedbackFindingsDisclosure"));
    outer->addWidget(disclosure, 0, Qt::AlignLeading);
    auto* content = new QWidget(section);
    content->setObjectName(QStringLiteral("feedbackFindingsContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    outer->addWidget(content);

    QPointer<FeedbackControl> self(this);
    connect(disclosure, &QToolButton::toggled, this, [self](bool open) {
        if (self && self->showsFindings_ != open)
            self->setShowsFindings(open);
    });

    auto shown = std::make_shared<Shown>();
    follow(section, [this, self, section, disclosure, content, column, shown] {
        const std::int64_t remaining = localReview_ ? localReview_->remaining() : 0;
        disclosure->setText(QStringLiteral("Last local review (%1)").arg(remaining));
        disclosure->setAccessibleName(disclosure->text());
        disclosure->setEnabled(localReview_.has_value());
        // Not silenced: the chevron turns on the toggle signal, and the handler above ignores no-ops.
        disclosure->setChecked(showsFindings_);
        if (content->isHidden() == showsFindings_) {
            content->setVisible(showsFindings_);
            // The popover's column asks for the new height now, shown or not yet.
            content->updateGeometry();
            section->updateGeometry();
        }

        if (shown->built && shown->review == localReview_)
            return;
        // The log shows the review it was made with: a new review gets a new log, open as before.
        const bool logOpen = shown->details && shown->details->isExpanded();
        delete shown->details;
        shown->details = new LocalReviewDetailsView(localReview_, defaults_.store(), content);
        shown->details->setExpanded(logOpen && localReview_.has_value());
        column->insertWidget(0, shown->details);

        // Rows are kept by thread id, so a finding the user unfolded stays unfolded across reloads.
        std::map<std::string, QPointer<ReviewThreadRow>> rows;
        int position = 1;
        if (localReview_) {
            for (const auto& thread : localReview_->threads) {
                // A repeated id still gets its own row: nothing the reviewer found goes unshown.
                auto key = thread.id;
                while (rows.count(key))
                    key += '\n';
                auto inputs = findingInputs(thread, localReview_->reviewer);
                QPointer<ReviewThreadRow> row;
                if (auto kept = shown->rows.find(key); kept != shown->rows.end() && kept->second) {
                    row = kept->second;
                    shown->rows.erase(kept);
                    column->removeWidget(row); // placed again below, in the review's order
                    if (row->inputs().thread != thread || row->inputs().localReviewer != inputs.localReviewer)
                        row->setInputs(std::move(inputs));
                } else {
                    ReviewThreadRow::Environment environment;
                    environment.defaults = &defaults_.store();
                    // The screen's opener as it is when the link is clicked: inputs change at every draw.
                    environment.openLink = [self](const QUrl& url) {
                        if (self && self->inputs_.openLink)
                            self->inputs_.openLink(url);
                    };
                    row = new ReviewThreadRow(std::move(inputs), environment, content);
                    row->setObjectName(QStringLiteral("feedbackFinding"));
                }
                column->insertWidget(position++, row);
                rows[key] = row;
            }
        }
        for (auto& [id, gone] : shown->rows)
            delete gone.data();
        shown->rows = std::move(rows);
        shown->review = localReview_;
        shown->built = true;
    });
    return section;
}

} // namespace corvanta
