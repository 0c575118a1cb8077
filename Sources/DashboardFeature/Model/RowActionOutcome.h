#pragma once

#include "CorvantaUI/Status/ErrorDescription.h"

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvanta {

// What a service call answered, or the description of its failure: the row actions report the
// failure themselves and so never let it reach the main thread as an exception.
template <class Value> struct RowActionOutcome {
    std::optional<Value> value;
    std::optional<std::string> failure;
};

// `work` wrapped to answer a `RowActionOutcome` instead of throwing; a call without a result answers
// `std::monostate`.
template <class Work> auto catchingFailure(Work work) {
    using Result = std::invoke_result_t<Work&>;
    using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    return [work = std::move(work)]() mutable {
        RowActionOutcome<Value> outcome;
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                outcome.value = std::monostate{};
            } else {
                outcome.value = work();
            }
        } catch (...) {
            outcome.failure = errorDescription(std::current_exception());
        }
        return outcome;
    };
}

} // namespace corvanta
