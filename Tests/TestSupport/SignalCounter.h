/*
 * Puts a QSignalSpy on each signal name an object's own class declares, so that a test can compare
 * everything emitted with one expected map.
 */
#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QSignalSpy>
#include <map>
#include <memory>
#include <string>

namespace corvanta::testing {

// Counts every signal of an object, by name.
class SignalCounter {
public:
    explicit SignalCounter(QObject* source) {
        const auto* meta = source->metaObject();
        // Starting at methodOffset() leaves out inherited signals such as destroyed().
        for (int index = meta->methodOffset(); index < meta->methodCount(); ++index) {
            auto method = meta->method(index);
            // emplace keeps the first spy of a name, so overloads do not add up.
            if (method.methodType() == QMetaMethod::Signal)
                spies_.emplace(method.name().toStdString(), std::make_unique<QSignalSpy>(source, method));
        }
    }
    // The signals emitted since the last clear, with how often.
    std::map<std::string, int> counts() const {
        // Silent signals are left out, so an empty map means nothing was emitted.
        std::map<std::string, int> found;
        for (const auto& [name, spy] : spies_)
            if (spy->count() > 0)
                found[name] = static_cast<int>(spy->count());
        return found;
    }
    void clear() {
        for (auto& [name, spy] : spies_)
            spy->clear();
    }

private:
    std::map<std::string, std::unique_ptr<QSignalSpy>> spies_;
};

} // namespace corvanta::testing
