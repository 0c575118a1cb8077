/*
 * Maps each kind of line to its lower-case name, with "context" for a value outside the
 * enumeration.
 */
#include "CorvantaDomain/Diffs/DiffLine.h"

namespace corvanta {

std::string_view rawValue(DiffLine::Kind kind) {
    switch (kind) {
    case DiffLine::Kind::context:
        return "context";
    case DiffLine::Kind::addition:
        return "addition";
    case DiffLine::Kind::deletion:
        return "deletion";
    }
    return "context";
}

} // namespace corvanta
