// The state document: whatever a corrupted or planted file holds either fails to read as a whole
// (JsonError) or reads as a record that writes and reads back unchanged, so a later update keeps it.
// The review records read and written directly give the records and bytes of their own coding.

#include "CorvantaData/State/AppMetadata.h"
#include "CorvantaData/State/StateDocument+Reviews.h"
#include "CorvantaData/State/StateDocument.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Json/JsonTape.h"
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

// The review record at `at` read straight from the tape is the library's record of `value`, unless
// the direct reading leaves the decision to the library; the library's record written straight is
// the library's text.
template <class Record>
void checkDirectRecord(const json::Tape& tape, std::uint32_t at, const Json& value,
                       Record (*fromJson)(const Json&)) {
    std::optional<Record> expected;
    try {
        expected = fromJson(value);
    } catch (const JsonError&) {
    }
    try {
        Record direct;
        statedocument::read(tape, at, direct);
        FUZZ_CHECK(expected.has_value() && direct == *expected);
    } catch (const statedocument::Refused&) {
    } catch (const JsonError&) {
    }
    if (expected) {
        std::string written;
        statedocument::write(written, *expected);
        FUZZ_CHECK(written == json::dump(toJson(*expected)));
    }
}

void checkDirectRecords(const json::Tape& tape, std::uint32_t at, const Json& value) {
    checkDirectRecord(tape, at, value, pullRequestSummaryFromJson);
    checkDirectRecord(tape, at, value, reviewCommentFromJson);
    checkDirectRecord(tape, at, value, reviewThreadFromJson);
    checkDirectRecord(tape, at, value, reviewThreadCommentFromJson);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzz::text(data, size);
    auto document = json::tryParse(text);
    if (!document) {
        checkDirectReading(text, std::nullopt);
        return 0;
    }
    // The input, and each element of it, as one review record of every kind.
    if (auto tape = json::Tape::parse(text)) {
        checkDirectRecords(*tape, 0, *document);
        if (document->is_array()) {
            std::uint32_t element = 1;
            for (const Json& value : *document) {
                checkDirectRecords(*tape, element, value);
                element = tape->next(element);
            }
        }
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
