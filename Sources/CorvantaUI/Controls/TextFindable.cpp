/*
 * Climbs from the focused widget through its parents; a view that refuses the action passes it on,
 * and a null focus answers false.
 */
#include "CorvantaUI/Controls/TextFindable.h"

#include <QWidget>

namespace corvanta {

bool TextFindable::sendThroughFocusChain(QWidget* focus, TextFinderAction action) {
    for (QWidget* view = focus; view; view = view->parentWidget())
        if (auto* finder = dynamic_cast<TextFindable*>(view);
            finder && finder->performTextFinderAction(action))
            return true;
    return false;
}

} // namespace corvanta
