#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare>, which the date type needs
#include "CorvantaDomain/Kit/Date.h"
#endif
#include "CorvantaDomain/Sessions/LaunchReporter.h"

#include <QObject>
#include <memory>
#include <string>
#include <vector>

namespace corvanta {

// The narration of one launch or resume: one sentence per step, as the services report it. Main
// thread only; the services narrate through `reporter`, which may be called from any thread.
class LaunchProgress : public QObject {
    Q_OBJECT
public:
    struct Step {
        int id = 0; // its position in the narration
        std::string text;
        Date startedAt;

        bool operator==(const Step&) const = default;
    };

    // Made shared, because every reporter taken from it keeps it alive; it is destroyed on the main
    // thread whichever thread lets go of it last.
    static std::shared_ptr<LaunchProgress> make();

    const std::vector<Step>& steps() const { return steps_; }
    int generation() const { return generation_; }

    // Starts a new narration whose first step is `text`.
    void begin(const std::string& text);
    // Adds a step to the current narration.
    void report(const std::string& text);

    // A reporter bound to this narration: callable from any thread, it reports on the main thread
    // and returns once the step is added. It keeps the object alive.
    LaunchReporter reporter();

signals:
    void changed();

private:
    LaunchProgress() = default;
    std::weak_ptr<LaunchProgress> self_;
    std::vector<Step> steps_;
    int generation_ = 0;
};

} // namespace corvanta
