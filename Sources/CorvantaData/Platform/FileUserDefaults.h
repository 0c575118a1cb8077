#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace corvanta {

// The settings store kept as one JSON object in a file (mode 0600, replaced atomically on every
// change). A file that cannot be read as a JSON object starts the store empty.
class FileUserDefaults : public UserDefaults {
public:
    explicit FileUserDefaults(std::string path);

    // "$XDG_CONFIG_HOME/Corvanta/defaults.json", XDG_CONFIG_HOME defaulting to "~/.config".
    static std::string standardPath();

    const std::string& path() const { return state_->path; }

    std::optional<Value> object(const std::string& key) const override;
    void set(const std::string& key, std::optional<Value> value) override;
    DefaultsObservation observe(const std::string& key, Observer observer) override;

private:
    struct State {
        std::string path;
        mutable std::mutex mutex;
        std::map<std::string, Value> values;
        DefaultsObservers observers;
    };
    std::shared_ptr<State> state_;
};

} // namespace corvanta
