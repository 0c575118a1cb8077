// The state document: whatever a corrupted or planted file holds either fails to read as a whole
// (JsonError) or reads as a record that writes and reads back unchanged, so a later update keeps it.

#include "CorvantaData/State/AppMetadata.h"
#include "CorvantaData/State/StateDocument.h"
#include "CorvantaDomain/Kit/Json.h"
#include "Fuzz/FuzzSupport.h"

using namespace corvanta;

namespace {

// The direct reading gives the record, or the failure, of the library's tree.
void checkDirectReading(std::string_view text, const std::optional<AppMetadata>& expected) {
    try {
        AppMetadata read = decodeStateDocument(text);
        FUZZ_CHECK(expected.has_value() && read == *expected);
    } catch (const JsonError&) {
        FUZZ_CHECK(!expected.has_value());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzz::text(data, size);
    auto document = json::tryParse(text);
    if (!document) {
        checkDirectReading(text, std::nullopt);
        return 0;
    }
    AppMetadata record;
    try {
        record = appMetadataFromJson(*document);
    } catch (const JsonError&) {
        checkDirectReading(text, std::nullopt);
        return 0;
    }
    checkDirectReading(text, record);

    auto written = json::dump(toJson(record));
    // Written directly, byte for byte the same.
    FUZZ_CHECK(encodeStateDocument(record).joined() == written);
    auto reread = json::tryParse(written);
    FUZZ_CHECK(reread.has_value());
    // Every member is written, empty ones too.
    FUZZ_CHECK(reread->is_object() && reread->size() == 41);
    AppMetadata again;
    try {
        again = appMetadataFromJson(*reread);
    } catch (const JsonError&) {
        FUZZ_CHECK(!"a written record reads back");
    }
    FUZZ_CHECK(again == record);
    FUZZ_CHECK(json::dump(toJson(again)) == written);

    // Trimming the caches, as every update does, leaves a record that still writes and reads back.
    again.enforceCacheCaps(Date::fromUtc(2026, 1, 1));
    try {
        FUZZ_CHECK(appMetadataFromJson(json::parse(json::dump(toJson(again)))) == again);
    } catch (const JsonError&) {
        FUZZ_CHECK(!"a trimmed record reads back");
    }
    return 0;
}
