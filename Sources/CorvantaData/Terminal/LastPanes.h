#pragma once

#include "CorvantaData/Sessions/Panes/PaneAnswers.h"
#include "CorvantaData/Terminal/QuoltPane.h"

namespace corvanta {

// The last good pane list of the terminal server and when it came, for readings while the server
// does not answer. The session service makes one, empty and answered at the distant past.
using LastPanes = PaneAnswers<QuoltPane>;

} // namespace corvanta
