/*
 * Converts cached review threads to and from JSON, each thread through its own conversion.
 */
#include "CorvantaData/State/CachedThreads.h"

namespace corvanta {

Json toJson(const CachedThreads& threads) {
    Json object = Json::object();
    Json list = Json::array();
    for (const auto& thread : threads.threads)
        list.push_back(toJson(thread));
    json::set(object, "threads", std::move(list));
    json::set(object, "savedAt", threads.savedAt);
    return object;
}

CachedThreads cachedThreadsFromJson(const Json& value) {
    json::asObject(value, "cached threads");
    CachedThreads threads;
    // A single thread that fails to read throws, so the entry is never loaded with some threads
    // missing.
    threads.threads = json::requireArray<ReviewThread>(value, "threads", reviewThreadFromJson);
    threads.savedAt = json::requireDate(value, "savedAt");
    return threads;
}

} // namespace corvanta
