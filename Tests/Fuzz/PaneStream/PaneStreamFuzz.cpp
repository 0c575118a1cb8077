// The pane-stream codec: any received line yields an event or nothing; a frame or a close written
// back as a line reads as the same event; and an input command carries every byte it was given.

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Base64.h"
#include "CorvantaDomain/Kit/Utf8.h"
#include "CorvantaDomain/Terminal/QuoltTerminal.h"
#include "Fuzz/FuzzSupport.h"

using namespace corvanta;

namespace {

std::string line(const QuoltTerminalEvent& event) {
    if (auto frame = event.asFrame())
        return json::dump(Json{{"type", "terminal.frame"}, {"bytes", base64::encode(frame->bytes)}});
    Json record{{"type", "terminal.closed"}};
    if (event.asClosed()->reason)
        record["reason"] = *event.asClosed()->reason;
    return json::dump(record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzz::text(data, size);

    if (auto event = QuoltTerminal::parse(text)) {
        FUZZ_CHECK(QuoltTerminal::parse(line(*event)) == event);
    }

    // Raw bytes, as a frame the server sends and as input we send, arrive whole.
    std::vector<std::uint8_t> bytes(data, data + size);
    auto frame = QuoltTerminalEvent::frame(bytes);
    FUZZ_CHECK(QuoltTerminal::parse(line(frame)) == frame);

    auto command = QuoltTerminal::inputCommand(text);
    FUZZ_CHECK(command.find('\n') == std::string::npos);
    auto record = json::tryParse(command);
    FUZZ_CHECK(record && record->is_object());
    FUZZ_CHECK(json::requireString(*record, "type") == "terminal.input");
    FUZZ_CHECK(base64::decode(json::requireString(*record, "bytes")) == bytes);

    // A close reason of any valid text comes through.
    if (utf8::isValid(text)) {
        auto closed = QuoltTerminalEvent::closed(std::string(text));
        FUZZ_CHECK(QuoltTerminal::parse(line(closed)) == closed);
    }
    return 0;
}
