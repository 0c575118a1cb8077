// Requests of the companion editor tool, read from files an agent can write: any bytes give a request
// or none; a request written back as JSON reads as the same request; its name is the last part of
// its path.

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Sessions/ExternalEdit.h"
#include "Fuzz/FuzzSupport.h"

using namespace corvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    std::string id(input.text());
    std::string worktree(input.text());
    auto request = ExternalEdit::fromJson(id, input.rest());
    if (!request)
        return 0;
    FUZZ_CHECK(request->id == id);

    Json record = Json::object();
    json::set(record, "kind", std::string(rawValue(request->kind)));
    json::set(record, "path", request->path);
    json::set(record, "workingDirectory", request->workingDirectory);
    json::set(record, "processIdentifier", std::int64_t{request->processIdentifier});
    FUZZ_CHECK(ExternalEdit::fromJson(id, json::dump(record)) == request);

    auto name = request->name();
    FUZZ_CHECK(name.find('/') == std::string::npos || name == "/");
    FUZZ_CHECK(request->path.find(name) != std::string::npos);
    // A working directory belongs to itself, and to no folder that only shares its first letters.
    FUZZ_CHECK(request->belongsToWorktree(request->workingDirectory));
    if (request->belongsToWorktree(worktree))
        FUZZ_CHECK(request->workingDirectory.starts_with(worktree));
    FUZZ_CHECK(!request->belongsToWorktree(request->workingDirectory + "x"));
    return 0;
}
