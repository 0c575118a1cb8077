#pragma once

#include "CorvantaUI/Foundation/DesktopActions.h"
#include "CorvantaUI/Foundation/FileOpener.h"

#include <QObject>

namespace corvanta {

class UserDefaults;

// Keeps a layer's file opener for as long as the layer lives: made a child of the layer's widget.
class FileOpenerHolder : public QObject {
public:
    explicit FileOpenerHolder(UserDefaults& defaults) : opener(defaults, DesktopActions::system()) {}
    FileOpener opener;
};

} // namespace corvanta
