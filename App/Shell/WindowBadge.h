#pragma once

#include "CorvantaUI/Foundation/DesktopNotifier.h"

#include <QObject>
#include <QString>
#include <memory>

namespace corvanta {

// The waiting-work count as the window shows it in its title, passed on to the desktop together
// with every notification. Main thread only.
class WindowBadge : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    explicit WindowBadge(std::shared_ptr<DesktopNotifier> desktop, QObject* parent = nullptr);

    void post(const std::string& title, const std::string& body) override;
    void showCount(int count) override;

    int count() const { return count_; }

    // `title` with the count before it, as "(3) Corvanta"; the title alone for no count.
    static QString badgedTitle(const QString& title, int count);

signals:
    void countChanged(int count);

private:
    std::shared_ptr<DesktopNotifier> desktop_;
    int count_ = 0;
};

} // namespace corvanta
