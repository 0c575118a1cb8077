#pragma once

class QWidget;

namespace corvanta {

// What the Find menu commands ask of the view holding the keyboard focus.
enum class TextFinderAction { showFindInterface = 1, nextMatch = 2, previousMatch = 3 };

// A view that finds text itself (its own find bar, its own matches). The Find commands go first to
// the focused widget and then up its chain of parents; the first view that implements this and takes
// the action ends the search.
class TextFindable {
public:
    virtual ~TextFindable() = default;
    // Whether the view took the action.
    virtual bool performTextFinderAction(TextFinderAction action) = 0;

    // Offers the action to `focus` and then to each of its parents in turn; answers whether one took it.
    static bool sendThroughFocusChain(QWidget* focus, TextFinderAction action);
};

} // namespace corvanta
