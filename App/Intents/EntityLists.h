#pragma once

#include "CorvantaDomain/Kit/CaseFolding.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::entityLists {

// The entities whose identifier is among those asked for, in the list's own order, each once.
template <class Entity>
std::vector<Entity> withIdentifiers(std::vector<Entity> all, const std::vector<std::string>& identifiers) {
    std::erase_if(all, [&](const Entity& entity) {
        return std::find(identifiers.begin(), identifiers.end(), entity.id) == identifiers.end();
    });
    return all;
}

// The entities with a field holding the text, ignoring case; the empty text matches nothing.
template <class Entity, class... Fields>
std::vector<Entity> matching(std::vector<Entity> all, std::string_view text, Fields... fields) {
    if (text.empty())
        return {};
    std::erase_if(all, [&](const Entity& entity) {
        return !(unicode::containsIgnoringCase(entity.*fields, text) || ...);
    });
    return all;
}

} // namespace corvanta::entityLists
