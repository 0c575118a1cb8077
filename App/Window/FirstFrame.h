#pragma once

#include <QWidget>
#include <functional>

namespace corvanta {

// Runs `work` once, on the main thread, after the window has drawn and shown its first frame: work the
// first frame does not need then never holds it up. Call it before the window is first shown; the
// window's native side is made here, so its first expose is not missed.
void afterFirstFrame(QWidget& window, std::function<void()> work);

} // namespace corvanta
