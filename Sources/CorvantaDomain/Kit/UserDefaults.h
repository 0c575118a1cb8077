#pragma once

// The application's key-value settings store. Values are JSON values (text, numbers, booleans,
// lists, objects); typed reads apply the store's coercions, so every caller reads a key alike.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace corvanta {

class UserDefaults;

// Keeps a change observer registered; the observer is removed when the token is destroyed.
class DefaultsObservation {
public:
    DefaultsObservation() = default;
    explicit DefaultsObservation(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    DefaultsObservation(DefaultsObservation&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    DefaultsObservation& operator=(DefaultsObservation&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    ~DefaultsObservation() { reset(); }
    void reset() {
        if (cancel_)
            std::exchange(cancel_, nullptr)();
    }

private:
    std::function<void()> cancel_;
};

class UserDefaults {
public:
    using Value = nlohmann::json;
    using Observer = std::function<void(const std::string& key)>;

    virtual ~UserDefaults() = default;

    // The stored value, or none when nothing is stored under the key.
    virtual std::optional<Value> object(const std::string& key) const = 0;
    // Stores a value; none removes the key. Observers of the key are called after the change.
    virtual void set(const std::string& key, std::optional<Value> value) = 0;
    // Calls `observer` after every change of `key`, on the thread that made the change.
    virtual DefaultsObservation observe(const std::string& key, Observer observer) = 0;

    bool contains(const std::string& key) const { return object(key).has_value(); }
    void remove(const std::string& key) { set(key, std::nullopt); }

    // Text, or a number's decimal text; none for anything else.
    std::optional<std::string> string(const std::string& key) const;
    // A number truncated; text read as a leading decimal number ("15" is 15, "abc" is 0); true is 1.
    std::int64_t integer(const std::string& key) const;
    double number(const std::string& key) const;
    // true, a non-zero number, or text starting with "Y", "y", "T", "t" or a digit 1-9 (after spaces).
    bool boolean(const std::string& key) const;
};

// A store kept in memory only, for tests and previews.
class InMemoryUserDefaults : public UserDefaults {
public:
    InMemoryUserDefaults();
    std::optional<Value> object(const std::string& key) const override;
    void set(const std::string& key, std::optional<Value> value) override;
    DefaultsObservation observe(const std::string& key, Observer observer) override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Observer bookkeeping shared by the stores: register per key, notify after a change.
class DefaultsObservers {
public:
    DefaultsObservers();
    DefaultsObservation add(const std::string& key, UserDefaults::Observer observer);
    void notify(const std::string& key) const;

private:
    struct Registry;
    std::shared_ptr<Registry> registry_;
};

} // namespace corvanta
