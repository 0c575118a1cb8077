#pragma once

#include "CorvantaDomain/Kit/Date.h"

#include <ctime>
#include <optional>
#include <string>

namespace corvanta::FileDates {

Date date(const timespec& time);
// The item's own modification date (a link's, not its target's); none when it cannot be read.
std::optional<Date> modificationDate(const std::string& path);
// When the item was made: its birth time where the file system keeps one, else its modification
// date; none when neither can be read. Links are not followed.
std::optional<Date> creationDate(const std::string& path);

} // namespace corvanta::FileDates
