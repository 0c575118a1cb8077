#pragma once

// One source line as styled text, each token coloured by its kind. Used for the lines of code blocks
// in rendered Markdown; the caller sets the font.

#include "CorvantaDomain/Text/SyntaxLanguage.h"
#include "CorvantaDomain/Text/SyntaxToken.h"
#include "CorvantaUI/Highlighting/StyledText.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <optional>
#include <string_view>

namespace corvanta::HighlightedLine {

// The line's tokens (through the highlighter's line cache) as runs in order. Keyword, string, comment
// and number runs carry their colour; plain runs carry none, so they show in the primary colour of
// wherever the text is shown.
StyledText text(std::string_view line, std::optional<SyntaxLanguage> language);

// Purple, red, green and blue for keyword, string, comment and number, in the shades that suit a light
// or a dark palette; the palette's text colour for plain.
QColor colour(SyntaxToken::Kind kind, const QPalette& palette = QGuiApplication::palette());

} // namespace corvanta::HighlightedLine
