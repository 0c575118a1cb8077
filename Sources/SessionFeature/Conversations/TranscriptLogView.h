#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Sessions/TranscriptEntry.h"

#include <QScrollArea>
#include <QUrl>
#include <cstddef>
#include <vector>

class QVBoxLayout;

namespace corvanta {

// A conversation's transcript, oldest entry first, opened scrolled to its end. Rows are made from the
// end backwards: a screenful when it opens, then in batches as the reader scrolls up, so a long
// conversation only builds what is read.
// The entries are the agent's text: user and tool rows are plain text, assistant rows rendered Markdown
// whose links go to the owner (`linkActivated`), never opened here.
class TranscriptLogView : public QScrollArea {
    Q_OBJECT
public:
    // Rows made when the reader opens (more while they do not fill it), and on each scroll to the top.
    static constexpr std::size_t firstRows = 3;
    static constexpr std::size_t batchSize = 60;

    // `fonts`, when given, holds the interface font settings the rows are drawn in.
    explicit TranscriptLogView(std::vector<TranscriptEntry> entries, const UserDefaults* fonts = nullptr,
                               QWidget* parent = nullptr);

    const std::vector<TranscriptEntry>& entries() const { return entries_; }
    // How many of the last entries have rows so far.
    std::size_t builtCount() const { return entries_.size() - firstBuilt_; }
    // Builds up to `count` older rows, keeping the rows in view where they are.
    void buildOlder(std::size_t count = batchSize);

signals:
    void linkActivated(const QUrl& url);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeRow(const TranscriptEntry& entry);
    void scrollToEnd();
    void fitContent();
    // The width a row gets: the viewport's, less the margins.
    int rowWidth() const;
    void showRow(QWidget* row);
    void showWaitingRows();

    std::vector<TranscriptEntry> entries_;
    const UserDefaults* fonts_ = nullptr;
    std::size_t firstBuilt_ = 0;
    QVBoxLayout* rows_ = nullptr;
    bool scrolledOnce_ = false;
};

} // namespace corvanta
