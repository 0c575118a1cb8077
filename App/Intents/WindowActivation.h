#pragma once

#include <string>

class QWidget;

namespace corvanta {

// Brings the window to the front, out of the minimised state. On Wayland the compositor grants
// focus only with the activation token of the request that asked for it, when there was one.
void activate(QWidget& window, const std::string& activationToken);

} // namespace corvanta
