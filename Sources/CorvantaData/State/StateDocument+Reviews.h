#pragma once

// The review records that make up most of a full state document, read straight from its tape and
// written straight into its buffer, without a library value per record. The records' own
// `toJson` and `...FromJson` stay the reference: these give the same records and the same bytes.

#include "CorvantaData/State/StateDocumentReading.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "CorvantaDomain/Reviews/ReviewComment.h"
#include "CorvantaDomain/Reviews/ReviewThread.h"

#include <cstdint>
#include <string>

namespace corvanta::statedocument {

// The record `...FromJson(tape.value(at))` reads; Refused, or the JsonError of a part read the
// library's way, where that reading would fail or the tape cannot be sure of the same record.
void read(const Tape& tape, std::uint32_t at, PullRequestSummary& out);
void read(const Tape& tape, std::uint32_t at, ReviewComment& out);
void read(const Tape& tape, std::uint32_t at, ReviewThread& out);
void read(const Tape& tape, std::uint32_t at, ReviewThreadComment& out);

// Appends `json::dump(toJson(record))`.
void write(std::string& out, const PullRequestSummary& summary);
void write(std::string& out, const ReviewComment& comment);
void write(std::string& out, const ReviewThread& thread);
void write(std::string& out, const ReviewThreadComment& comment);

} // namespace corvanta::statedocument
