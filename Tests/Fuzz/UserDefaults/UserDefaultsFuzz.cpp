// The user-defaults file, which a user or a tool may have edited by hand: any content starts the store
// without failing, every typed read of every key answers, and after a change the file holds every
// value it held before.

#include "CorvantaData/Platform/FileUserDefaults.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "Fuzz/FuzzSupport.h"

#include <filesystem>
#include <set>
#include <unistd.h>

using namespace corvanta;

namespace {

// One private folder for the whole run, on a memory file system where there is one. The path lives
// on past the statics, for the clean-up at exit.
const std::string& folder() {
    static const std::string* path = [] {
        std::string base = std::filesystem::exists("/dev/shm")
                               ? "/dev/shm"
                               : std::filesystem::temp_directory_path().string();
        auto made = new std::string(base + "/corvanta-fuzz-XXXXXX");
        if (!mkdtemp(made->data()))
            std::abort();
        std::atexit([] { std::filesystem::remove_all(folder()); });
        return made;
    }();
    return *path;
}

std::set<std::string> keysOf(const std::string& text) {
    std::set<std::string> keys;
    auto document = json::tryParse(text);
    if (document && document->is_object())
        for (auto it = document->begin(); it != document->end(); ++it)
            keys.insert(it.key());
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = folder() + "/defaults.json";
    std::string content(fuzz::text(data, size));
    FUZZ_CHECK(fileio::writeAtomically(path, content, 0600, false));

    FileUserDefaults defaults(path);
    auto keys = keysOf(content);
    std::map<std::string, UserDefaults::Value> before;
    for (const auto& key : keys) {
        defaults.string(key);
        defaults.integer(key);
        defaults.number(key);
        defaults.boolean(key);
        if (auto value = defaults.object(key))
            before.emplace(key, *value);
    }

    defaults.set("fuzz.probe", UserDefaults::Value(true));
    FileUserDefaults reread(path);
    for (const auto& [key, value] : before) {
        if (key == "fuzz.probe")
            continue;
        auto again = reread.object(key);
        FUZZ_CHECK(again.has_value() && *again == value);
    }
    FUZZ_CHECK(reread.boolean("fuzz.probe"));
    return 0;
}
