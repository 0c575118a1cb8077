/*
 * Builds the settings window on demand and keeps it behind a QPointer, so open() brings the same
 * window forward while it exists.
 */
#include "Shell/SettingsWindowOpener.h"

#include <QVBoxLayout>

namespace corvanta {

SettingsWindowOpener::SettingsWindowOpener(std::function<QWidget*()> makeContent)
    : makeContent_(std::move(makeContent)) {}

SettingsWindowOpener::~SettingsWindowOpener() {
    // The window has no parent to delete it. If it is already gone the QPointer is null, and the
    // delete does nothing.
    delete window_;
}

QWidget& SettingsWindowOpener::open() {
    if (!window_) {
        window_ = new QWidget(nullptr, Qt::Window);
        window_->setObjectName(QStringLiteral("settingsWindow"));
        window_->setWindowTitle(QStringLiteral("Settings"));
        auto* layout = new QVBoxLayout(window_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(makeContent_());
        window_->resize(640, 480);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    return *window_;
}

} // namespace corvanta
