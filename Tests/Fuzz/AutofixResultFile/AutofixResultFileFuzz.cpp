// The agent's autofix result file: whatever bytes the agent writes, reading them either fails with
// one of the reader's own errors or yields a result that writes and reads back the same.

#include "CorvantaData/Autofix/AutofixResult+Read.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDomain/Json/Json.h"
#include "Fuzz/FuzzSupport.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace corvanta;

namespace {

constexpr const char* resultName = "autofix-A1.json";

// One private folder for the whole run.
const std::string& resultFolder() {
    static const std::string path = [] {
        std::string pattern = "/tmp/corvanta-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }();
    return path;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    FUZZ_CHECK(fd >= 0);
    for (std::size_t done = 0; done < size;) {
        auto n = ::write(fd, data + done, size - done);
        FUZZ_CHECK(n > 0);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeFile(resultFolder() + "/" + resultName, data, size);
    std::optional<AutofixResult> result;
    try {
        result = readAutofixResult(resultFolder(), resultName);
    } catch (const SessionServiceError&) {
        FUZZ_CHECK(size == 0 || size > autofixResultLimit);
        return 0;
    } catch (const JsonError&) {
        return 0;
    }
    FUZZ_CHECK(result.has_value());
    FUZZ_CHECK(size > 0 && size <= autofixResultLimit);
    auto written = json::dump(toJson(*result));
    FUZZ_CHECK(autofixResultFromJson(json::parse(written)) == *result);
    return 0;
}
