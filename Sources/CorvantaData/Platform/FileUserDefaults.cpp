/*
 * Keeps settings in memory and mirrors them to a JSON file. The constructor loads the file once,
 * lookups answer from the in-memory map, and each set rewrites the whole file before telling the
 * key's observers. Map, path, mutex and observers sit in one shared state, so copies of the object
 * see the same values.
 */
#include "CorvantaData/Platform/FileUserDefaults.h"

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/FileIO.h"

#include <cstdlib>
#include <sys/stat.h>

namespace corvanta {

namespace {

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

// Searching from index 1 skips the root slash, and the last component is not made: "/a/b/c.json"
// makes "/a" and "/a/b". For a folder that already exists mkdir just fails and the loop goes on.
void makeParents(const std::string& path) {
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0700);
}

} // namespace

FileUserDefaults::FileUserDefaults(std::string path) : state_(std::make_shared<State>()) {
    state_->path = std::move(path);
    if (auto text = fileio::read(state_->path)) {
        auto document = json::tryParse(*text);
        if (document && document->is_object())
            for (auto it = document->begin(); it != document->end(); ++it)
                // A null is no value, as set() treats it: a hand-edited null must not read as stored.
                if (!it.value().is_null())
                    state_->values.emplace(it.key(), std::move(it.value()));
    }
}

std::string FileUserDefaults::standardPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative value is invalid by the XDG rules and ignored.
    std::string base = config && *config == '/' ? config : homeDirectory() + "/.config";
    return base + "/Corvanta/defaults.json";
}

std::optional<UserDefaults::Value> FileUserDefaults::object(const std::string& key) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->values.find(key);
    if (it == state_->values.end())
        return std::nullopt;
    return it->second;
}

void FileUserDefaults::set(const std::string& key, std::optional<Value> value) {
    {
        // Held through the file write, so concurrent sets reach the file in the order they changed
        // the map.
        std::lock_guard lock(state_->mutex);
        if (value && !value->is_null())
            state_->values[key] = std::move(*value);
        else
            state_->values.erase(key);
        Json document = Json::object();
        for (const auto& [k, v] : state_->values)
            document[k] = v;
        makeParents(state_->path);
        fileio::writeAtomically(state_->path, json::dump(document));
    }
    // Called after the lock is released, so an observer can read or set a value without
    // deadlocking on the mutex.
    state_->observers.notify(key);
}

DefaultsObservation FileUserDefaults::observe(const std::string& key, Observer observer) {
    return state_->observers.add(key, std::move(observer));
}

} // namespace corvanta
