/*
 * Ties a view's calls to its lifetime through one stop source they share.
 */
#include "CorvantaUI/Kit/ViewTasks.h"

namespace corvanta {

ViewTasks::ViewTasks(QObject* view) : QObject(view) {}

ViewTasks::~ViewTasks() {
    stop_.request_stop();
}

} // namespace corvanta
