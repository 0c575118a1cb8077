#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;

namespace corvanta {

class DashboardModel;
class HighlightedResultsList;
class UserDefaults;

// The page through which the user brings a GitHub repository into the workspace, in two steps: pick
// an owner (listed, or any login typed), then one of its repositories, which opens when the sidebar
// lists it already and is cloned first otherwise. Both lists show what the state record holds at once
// and are replaced by GitHub's answer when it comes. Built afresh each time the finder is shown.
class RepositoryFinderPane : public QWidget {
    Q_OBJECT
public:
    RepositoryFinderPane(DashboardModel& model, const UserDefaults& defaults, QWidget* parent = nullptr);

    // --- State ---------------------------------------------------------------------------------------
    std::string query() const;
    // Absent in the owner step.
    const std::optional<std::string>& owner() const { return owner_; }
    const std::vector<std::string>& owners() const { return owners_; }
    const std::vector<std::string>& repositories() const { return repositories_; }
    int highlighted() const { return highlighted_; }
    bool isOpening() const { return isOpening_; }
    // The rows shown: the step's candidates, ranked by the field when it holds text, at most 15.
    std::vector<std::string> results() const;

    // --- Actions -------------------------------------------------------------------------------------
    // A row's text (or a typed owner): the repository step for an owner, the opening of a repository.
    void pick(const std::string& text);
    // Return: the highlighted row, else in the owner step the typed text as the owner.
    void pickHighlighted();
    // Back to the owner step; the owner list stays.
    void goBack();

    // --- Parts as shown ------------------------------------------------------------------------------
    QLabel* title() const { return title_; }
    QToolButton* backButton() const { return back_; }
    QLineEdit* field() const { return field_; }
    QLabel* errorLine() const { return error_; }
    HighlightedResultsList* resultList() const { return list_; }
    // The "Listing …" indicator shown in place of an empty list while the step's listing runs.
    QWidget* listingIndicator() const { return listing_; }
    QLabel* listingLabel() const { return listingLabel_; }
    // Shown in place of an empty list once the step's listing has ended: why nothing was listed and
    // what the user can do instead.
    QLabel* listingNotice() const { return notice_; }
    QWidget* openingPage() const { return opening_; }
    QLabel* openingLabel() const { return openingLabel_; }

signals:
    // GitHub's answer for the owners, or for the repositories of the current owner, was applied.
    void ownersListed();
    void repositoriesListed();
    // An answer for the repositories came after its run was cancelled, and was dropped.
    void repositoriesDropped();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The finder content is shown: focus the field and run both listings.
    void appear();
    void listOwners();
    void listRepositories();
    void setOpening(bool opening);
    // Brings the header, the field, the list and the lines in line with the state.
    void showState();
    void updateList();
    // The notice's text for the step, once its listing has ended with nothing to show.
    QString noticeText() const;
    QWidget* row(const std::string& text) const;
    void applyColours();

    DashboardModel& model_;
    const UserDefaults& defaults_;
    std::optional<std::string> owner_;
    std::vector<std::string> owners_;
    std::vector<std::string> repositories_;
    int highlighted_ = 0;
    bool isOpening_ = false;
    // Each run of the repository listing; a new run, an owner change or the opening page cancels it.
    std::uint64_t repositoryRun_ = 0;
    // Whether each step's listing has answered since it last started, and the reason it gave none.
    bool ownersAnswered_ = false;
    std::optional<std::string> ownersFailure_;
    bool repositoriesAnswered_ = false;
    std::optional<std::string> repositoriesFailure_;

    QWidget* content_;
    QLabel* title_;
    QToolButton* back_;
    QLineEdit* field_;
    QLabel* error_;
    HighlightedResultsList* list_;
    QWidget* listing_;
    QLabel* listingLabel_;
    QLabel* notice_;
    QWidget* opening_;
    QLabel* openingLabel_;
};

} // namespace corvanta
