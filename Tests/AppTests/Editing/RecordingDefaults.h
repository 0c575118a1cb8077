/*
 * Stands in for a settings store in tests: reads and observers go straight to an in-memory store,
 * while set also notes the key and value in a public list.
 */
#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvanta::testing {

// An in-memory store that also lists every write, in order.
class RecordingDefaults : public UserDefaults {
public:
    using Write = std::pair<std::string, std::optional<Value>>;

    std::optional<Value> object(const std::string& key) const override { return inner_.object(key); }
    void set(const std::string& key, std::optional<Value> value) override {
        // Copied here before the next line moves the value into the store.
        writes.emplace_back(key, value);
        inner_.set(key, std::move(value));
    }
    DefaultsObservation observe(const std::string& key, Observer observer) override {
        return inner_.observe(key, std::move(observer));
    }

    std::vector<Write> writes;

private:
    InMemoryUserDefaults inner_;
};

} // namespace corvanta::testing
