#pragma once

#include <QWidget>
#include <optional>
#include <string>

namespace corvanta {

class OwnerAvatarStore;

// A square with a repository owner's avatar, stretched to fill, or a folder symbol while there is none.
class OwnerAvatar : public QWidget {
    Q_OBJECT
public:
    OwnerAvatar(std::optional<std::string> owner, int size, OwnerAvatarStore& store,
                QWidget* parent = nullptr);

    // Whether the avatar (not the placeholder) is drawn.
    bool showsImage();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OwnerAvatarStore& store_;
    std::optional<std::string> owner_;
    int size_;
};

} // namespace corvanta
