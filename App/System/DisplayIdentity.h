#pragma once

#include "System/WindowPlacement.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QScreen;

namespace corvanta {

// A display's identifier that stays the same across launches and re-arrangements: the EDID serial
// number where the display reports one, else its manufacturer, model and connector name joined.
namespace DisplayIdentity {

std::string of(const QScreen* screen);
// The identity from the display's reported facts.
std::string fromFacts(std::string_view serialNumber, std::string_view manufacturer, std::string_view model,
                      std::string_view connector);
// A display number for the identity: a stable hash, the same in every run.
std::uint32_t number(std::string_view identity);

// The screens of the application, with the primary one first.
std::vector<ScreenArea> screens();
ScreenArea area(const QScreen* screen);

} // namespace DisplayIdentity

} // namespace corvanta
