#pragma once

#include <string>

namespace corvanta {

// A language model that answers one prompt under given instructions, each call in a fresh session.
class LanguageModel {
public:
    virtual ~LanguageModel() = default;

    virtual bool isAvailable() const = 0;
    // The answer text; throws when the model fails.
    virtual std::string respond(const std::string& instructions, const std::string& prompt) const = 0;
};

// There is no on-device model on this platform: never available, so every task answers nothing and
// its caller goes on without a suggestion.
class UnavailableLanguageModel : public LanguageModel {
public:
    bool isAvailable() const override { return false; }
    std::string respond(const std::string& instructions, const std::string& prompt) const override;
};

} // namespace corvanta
