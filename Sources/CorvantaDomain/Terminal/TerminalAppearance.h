#pragma once

namespace corvanta {

// The colour scheme a terminal pane can be fixed to.
enum class TerminalAppearance { dark, light };

} // namespace corvanta
