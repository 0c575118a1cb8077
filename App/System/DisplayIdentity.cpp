/*
 * Derives a text identity and a number from what a screen reports, and lists the screens with
 * their geometry.
 */
#include "System/DisplayIdentity.h"

#include <QGuiApplication>
#include <QScreen>

namespace corvanta::DisplayIdentity {

std::string fromFacts(std::string_view serialNumber, std::string_view manufacturer, std::string_view model,
                      std::string_view connector) {
    if (!serialNumber.empty())
        return std::string(serialNumber);
    // Without a serial number, "Maker", "M27" and "DP-1" give "Maker|M27|DP-1"; the connector
    // tells two equal models apart.
    return std::string(manufacturer) + "|" + std::string(model) + "|" + std::string(connector);
}

std::string of(const QScreen* screen) {
    if (!screen)
        return {};
    return fromFacts(screen->serialNumber().toStdString(), screen->manufacturer().toStdString(),
                     screen->model().toStdString(), screen->name().toStdString());
}

std::uint32_t number(std::string_view identity) {
    // FNV-1a: small, fixed and the same on every machine.
    std::uint32_t hash = 2166136261u;
    // Taking bytes as unsigned keeps those above 127 from being sign-extended. The product wraps
    // modulo 2^32, and an empty identity yields the starting value.
    for (unsigned char c : identity) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

// Needs a real screen, unlike of(), which answers null with an empty identity.
ScreenArea area(const QScreen* screen) {
    return {of(screen), screen->geometry(), screen->availableGeometry()};
}

std::vector<ScreenArea> screens() {
    std::vector<ScreenArea> areas;
    auto* primary = QGuiApplication::primaryScreen();
    if (primary)
        areas.push_back(area(primary));
    // The primary screen is already in the list, so it is skipped here.
    for (auto* screen : QGuiApplication::screens())
        if (screen != primary)
            areas.push_back(area(screen));
    return areas;
}

} // namespace corvanta::DisplayIdentity
