#include "ReviewFeature/Editor/EditorScrollPositions.h"

#include "CorvantaDomain/Json/Json.h"

#include <cmath>
#include <vector>

namespace corvanta::EditorScrollPositions {

namespace {

struct Entry {
    std::string path;
    double across = 0;
    double down = 0;
};

// The stored list, or an empty one when the key is absent or its value is not an array of entries.
std::vector<Entry> entries(const UserDefaults& defaults) {
    const auto stored = defaults.object(key);
    if (!stored || !stored->is_array())
        return {};
    std::vector<Entry> result;
    result.reserve(std::min(stored->size(), limit));
    try {
        for (const auto& item : *stored) {
            json::asObject(item, "scroll position");
            result.push_back(Entry{json::requireString(item, "path"), json::requireDouble(item, "across"),
                                   json::requireDouble(item, "down")});
        }
    } catch (const JsonError&) {
        return {};
    }
    return result;
}

} // namespace

std::optional<QPointF> position(const std::string& path, const UserDefaults& defaults) {
    for (const Entry& entry : entries(defaults))
        if (entry.path == path)
            return QPointF(entry.across, entry.down);
    return std::nullopt;
}

void remember(QPointF point, const std::string& path, UserDefaults& defaults) {
    // JSON has no infinities or NaN; such a point cannot be stored and is not remembered.
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
        return;
    std::vector<Entry> list = entries(defaults);
    std::erase_if(list, [&](const Entry& entry) { return entry.path == path; });
    list.insert(list.begin(), Entry{path, point.x(), point.y()});
    if (list.size() > limit)
        list.resize(limit);

    Json stored = Json::array();
    for (const Entry& entry : list) {
        Json item = Json::object();
        item["path"] = json::string(entry.path);
        item["across"] = entry.across;
        item["down"] = entry.down;
        stored.push_back(std::move(item));
    }
    defaults.set(key, std::move(stored));
}

} // namespace corvanta::EditorScrollPositions
