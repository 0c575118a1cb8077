#include "CorvantaDomain/Text/MessageMarkup.h"

#include "CorvantaDomain/Kit/TextCharacters.h"

namespace corvanta::MessageMarkup {

Rendered rendered(std::string_view message) {
    Rendered result;
    auto rest = message;
    while (true) {
        // A backtick carrying a combining mark is a character of its own, not a delimiter.
        auto open = characters::find(rest, "`");
        auto close = open == std::string_view::npos ? open : characters::find(rest, "`", open + 1);
        if (close == std::string_view::npos) {
            result.text += rest;
            break;
        }
        result.text += rest.substr(0, open);
        auto begin = result.text.size();
        result.text += rest.substr(open + 1, close - open - 1);
        result.codeSpans.push_back({begin, result.text.size()});
        rest = rest.substr(close + 1);
    }
    return result;
}

} // namespace corvanta::MessageMarkup
