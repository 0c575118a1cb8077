#pragma once

#include <optional>
#include <string>
#include <variant>

namespace corvanta {

// The answer to a conditional read: the resource as sent, or that the caller's copy is current.
struct ConditionalAnswer {
    struct Changed {
        std::string body;
        std::optional<std::string> etag; // none when the answer carried no ETag header
        bool operator==(const Changed&) const = default;
    };
    struct Unchanged {
        bool operator==(const Unchanged&) const = default;
    };

    std::variant<Changed, Unchanged> value;

    static ConditionalAnswer changed(std::string body, std::optional<std::string> etag) {
        return {Changed{std::move(body), std::move(etag)}};
    }
    static ConditionalAnswer unchanged() { return {Unchanged{}}; }

    bool isUnchanged() const { return std::holds_alternative<Unchanged>(value); }
    // The sent resource; none when unchanged.
    const Changed* changedValue() const { return std::get_if<Changed>(&value); }

    bool operator==(const ConditionalAnswer&) const = default;
};

} // namespace corvanta
