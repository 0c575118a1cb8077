#pragma once

// The state document's text: the record read from it and written to it without building the
// library's tree of the whole document, which at full caches costs several times the document in
// memory and most of the time of a load or a write.

#include "CorvantaData/State/AppMetadata.h"
#include "CorvantaDomain/Json/LargeBytes.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// A written record in pieces, so that the next write re-encodes only the members, and the entries of
// map members, that changed.
struct StateDocumentText {
    struct Member {
        bool isMap = false;
        // A map's entries as "key":value in key order; otherwise the one value.
        std::vector<std::shared_ptr<const std::string>> pieces;
    };
    std::vector<Member> members;    // in declaration order
    std::size_t changedMembers = 0; // members that differ from the previous record, all without one

    // The document, byte for byte `json::dump(toJson(record))`.
    std::string joined() const;
    // The same bytes, held where writing megabytes of them costs few page faults.
    LargeBytes joinedBytes() const;
};

// The record of `appMetadataFromJson(json::parse(text))`, and the same JsonError when there is none.
AppMetadata decodeStateDocument(std::string_view text);

// The record's text. Members and map entries equal to those of `previous` take their text from
// `previousText`, the text of `previous`, when there is one; when every member is equal, nothing is
// encoded and `changedMembers` is 0.
StateDocumentText encodeStateDocument(const AppMetadata& record, const AppMetadata* previous = nullptr,
                                      const StateDocumentText* previousText = nullptr);

} // namespace corvanta
