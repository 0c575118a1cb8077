#include "CorvantaDomain/Kit/UserDefaults.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <vector>

namespace corvanta {

namespace {

// The leading decimal number of a text after spaces, as the store's text-to-number rule reads it:
// digits with an optional sign, fraction and exponent. Hexadecimal, "inf" and "nan" are not numbers.
double leadingNumber(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t' || text[start] == '\n'))
        ++start;
    auto isDigit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    std::size_t end = start;
    if (end < text.size() && (text[end] == '+' || text[end] == '-'))
        ++end;
    std::size_t digits = 0;
    for (; isDigit(end); ++end)
        ++digits;
    if (end < text.size() && text[end] == '.')
        for (++end; isDigit(end); ++end)
            ++digits;
    if (digits == 0)
        return 0;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        if (isDigit(exponent)) {
            for (end = exponent; isDigit(end); ++end) {
            }
        }
    }
    double value = std::strtod(text.substr(start, end - start).c_str(), nullptr);
    return std::isfinite(value) ? value : 0;
}

} // namespace

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto value = object(key);
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return value->get<std::string>();
    if (value->is_number_integer())
        return fmt::format("{}", value->get<std::int64_t>());
    if (value->is_number())
        return fmt::format("{}", value->get<double>());
    return std::nullopt;
}

std::int64_t UserDefaults::integer(const std::string& key) const {
    auto value = object(key);
    if (!value)
        return 0;
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    double number = 0;
    if (value->is_number())
        number = value->get<double>();
    else if (value->is_string())
        number = leadingNumber(value->get<std::string>());
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return 0;
    return static_cast<std::int64_t>(number);
}

double UserDefaults::number(const std::string& key) const {
    auto value = object(key);
    if (!value)
        return 0;
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    if (value->is_number())
        return value->get<double>();
    if (value->is_string())
        return leadingNumber(value->get<std::string>());
    return 0;
}

bool UserDefaults::boolean(const std::string& key) const {
    auto value = object(key);
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number())
        return value->get<double>() != 0;
    if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        std::size_t i = 0;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        while (i < text.size() && text[i] == '0')
            ++i;
        if (i == text.size())
            return false;
        char c = text[i];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    return false;
}

struct DefaultsObservers::Registry {
    std::mutex mutex;
    std::uint64_t nextId = 1;
    std::multimap<std::string, std::pair<std::uint64_t, std::shared_ptr<UserDefaults::Observer>>> observers;
};

DefaultsObservers::DefaultsObservers() : registry_(std::make_shared<Registry>()) {}

DefaultsObservation DefaultsObservers::add(const std::string& key, UserDefaults::Observer observer) {
    std::lock_guard lock(registry_->mutex);
    auto id = registry_->nextId++;
    registry_->observers.emplace(
        key, std::make_pair(id, std::make_shared<UserDefaults::Observer>(std::move(observer))));
    std::weak_ptr<Registry> weak = registry_;
    return DefaultsObservation([weak, key, id] {
        if (auto registry = weak.lock()) {
            std::lock_guard lock(registry->mutex);
            auto [first, last] = registry->observers.equal_range(key);
            for (auto it = first; it != last; ++it)
                if (it->second.first == id) {
                    registry->observers.erase(it);
                    break;
                }
        }
    });
}

void DefaultsObservers::notify(const std::string& key) const {
    // Call outside the lock, so an observer may read the store or register another observer.
    std::vector<std::shared_ptr<UserDefaults::Observer>> toCall;
    {
        std::lock_guard lock(registry_->mutex);
        auto [first, last] = registry_->observers.equal_range(key);
        for (auto it = first; it != last; ++it)
            toCall.push_back(it->second.second);
    }
    for (const auto& observer : toCall)
        (*observer)(key);
}

struct InMemoryUserDefaults::State {
    mutable std::mutex mutex;
    std::map<std::string, Value> values;
    DefaultsObservers observers;
};

InMemoryUserDefaults::InMemoryUserDefaults() : state_(std::make_shared<State>()) {}

std::optional<UserDefaults::Value> InMemoryUserDefaults::object(const std::string& key) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->values.find(key);
    if (it == state_->values.end())
        return std::nullopt;
    return it->second;
}

void InMemoryUserDefaults::set(const std::string& key, std::optional<Value> value) {
    {
        std::lock_guard lock(state_->mutex);
        if (value && !value->is_null())
            state_->values[key] = std::move(*value);
        else
            state_->values.erase(key);
    }
    state_->observers.notify(key);
}

DefaultsObservation InMemoryUserDefaults::observe(const std::string& key, Observer observer) {
    return state_->observers.add(key, std::move(observer));
}

} // namespace corvanta
