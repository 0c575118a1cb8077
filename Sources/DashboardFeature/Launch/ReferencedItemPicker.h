#pragma once

#include <QPushButton>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace corvanta {

class HighlightedResultsList;
class PopoverContent;

// A button naming the chosen issue, pull request or advisory; clicked, a popover with a search field
// over the ranked candidates: arrows move the highlight, return or a click picks, escape closes. The
// chosen identity lives with the owner, behind the two functions it hands in.
class ReferencedItemPicker : public QPushButton {
    Q_OBJECT
public:
    // One candidate, whatever its kind: its identity as text, its reference ("#12", "GHSA-…") and title.
    struct Item {
        std::string key;
        std::string ref;
        std::string title;

        const std::string& id() const { return key; }
        const std::string& reference() const { return ref; }
        bool operator==(const Item&) const = default;
    };
    struct Texts {
        QString label;        // what the closed button is, for assistive technologies
        QString placeholder;  // the button's text while no candidate is the chosen one
        QString searchPrompt; // inside the empty search field
        QString loadingTitle; // while candidates load and none are there yet
        QString emptyTitle;   // when there are no candidates at all
    };
    static constexpr int popoverWidth = 420;
    static constexpr const char* listHelp = "Arrows move the highlight; return or a click picks";
    static constexpr const char* nothingMatches = "Nothing matches";

    ReferencedItemPicker(std::function<std::optional<std::string>()> selection,
                         std::function<void(const std::string&)> choose, Texts texts,
                         QWidget* parent = nullptr);
    ~ReferencedItemPicker() override;

    // New candidates, and whether they are still being listed; an open popover shows them at once.
    void setItems(std::vector<Item> items, bool isLoading);
    // Why the candidates could not be listed, said in place of the empty title; none: they were.
    void setFailure(std::optional<QString> failure);
    const std::optional<QString>& failure() const { return failure_; }
    // The owner's selection changed: the button's text and the list's checkmark follow.
    void selectionChanged();

    const std::vector<Item>& items() const { return items_; }
    bool isLoading() const { return isLoading_; }
    // The chosen candidate's reference, a space and its title; none while no candidate is chosen.
    std::optional<QString> selectedLabel() const;
    QString buttonText() const;

    // The popover: opened by the button, closed by a pick, escape or a click elsewhere.
    void present();
    void dismiss();
    bool isPresented() const;
    QString query() const;
    int highlighted() const { return highlighted_; }
    const std::vector<Item>& results() const { return results_; }
    // The status line under the field when no result is listed ("" while results are listed): the
    // listing's failure rather than the empty title when there is one.
    QString statusText() const;

    PopoverContent* popover() const { return popover_; }
    QLineEdit* searchField() const { return field_; }
    HighlightedResultsList* resultsList() const { return list_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildPopover();
    void rank();
    void showResults();
    void setHighlighted(int index);
    void pick(const Item& item);
    void pickAt(int index);
    QWidget* row(const Item& item) const;
    void applyButtonText();

    std::function<std::optional<std::string>()> selection_;
    std::function<void(const std::string&)> choose_;
    Texts texts_;
    std::vector<Item> items_;
    bool isLoading_ = false;
    std::optional<QString> failure_;
    std::vector<Item> results_;
    int highlighted_ = 0;

    QLabel* buttonLabel_ = nullptr;
    QLabel* chevron_ = nullptr;
    PopoverContent* popover_ = nullptr; // a window of its own, owned by the button
    QLineEdit* field_ = nullptr;
    HighlightedResultsList* list_ = nullptr;
    QStackedWidget* status_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* loadingLabel_ = nullptr;
};

} // namespace corvanta
