#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"

#include <QObject>
#include <QString>
#include <map>
#include <optional>
#include <string>

namespace corvanta {

// The interface's view of the user-defaults store: reads and writes go straight to the store, and
// every watched key signals its changes on the main thread. A write that leaves a key's value as it
// was signals nothing, so a reader acting on changes acts once per real change.
class ObservableDefaults : public QObject {
    Q_OBJECT
public:
    explicit ObservableDefaults(UserDefaults& store, QObject* parent = nullptr);
    ~ObservableDefaults() override;

    UserDefaults& store() const { return store_; }

    // Starts signalling `changed` for the key; the value held now is what later values compare with.
    void watch(const std::string& key);

    // Calls `action` on the main thread after each change of the key, while `context` lives.
    template <class Action>
    QMetaObject::Connection onChange(const std::string& key, const QObject* context, Action action) {
        watch(key);
        return connect(
            this, &ObservableDefaults::changed, context,
            [key = QString::fromStdString(key), action = std::move(action)](const QString& changed) {
                if (changed == key)
                    action();
            });
    }

signals:
    void changed(const QString& key);

private:
    void deliver(const std::string& key);

    struct Watched {
        std::optional<UserDefaults::Value> last;
        DefaultsObservation observation;
    };
    UserDefaults& store_;
    std::map<std::string, Watched> watched_;
};

} // namespace corvanta
