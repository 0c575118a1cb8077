#pragma once

#include "CorvantaDomain/Sessions/AgentKind.h"

#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// Clears a download-quarantine mark from an agent tool's installation before a launch, so that no
// dialog the sandbox user cannot answer stalls the agent. Linux has no such mark: the production
// form is `NoQuarantine`.
class Quarantine {
public:
    virtual ~Quarantine() = default;
    // The full paths whose mark was removed, ascending. Never fails.
    virtual std::vector<std::string> clear(AgentKind agent,
                                           const std::vector<std::string>& binaryDirectories) const = 0;

    // "Cleared the download quarantine mark from `a`, `b`" naming the files; none when nothing was
    // cleared.
    static std::optional<std::string> sentence(const std::vector<std::string>& cleared);
};

class NoQuarantine : public Quarantine {
public:
    std::vector<std::string> clear(AgentKind, const std::vector<std::string>&) const override { return {}; }
};

} // namespace corvanta
