#pragma once

// One image of a Markdown text: its alt text until the image is there, then the image. Markdown from
// pull requests, comments and agents is someone else's, and an image address there would tell its
// writer when and from where the text was read: a web image loads at once only from GitHub's own
// attachment hosts, any other waits behind a button showing its address, and loads on the click.

#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;

namespace corvanta {

class MarkdownImage : public QWidget {
    Q_OBJECT

public:
    enum class State {
        asking,  // a web image waiting for the click, its button shown
        loading, // the image is on its way
        shown,   // in the label
        failed,  // the alt text stays; a clicked image offers its button again
    };

    // Takes `label`, which shows the alt text, and loads `url` into it, or asks first.
    MarkdownImage(QLabel* label, const QUrl& url, QWidget* parent = nullptr);

    State state() const { return state_; }
    QLabel* label() const { return label_; }
    // The button that loads a web image on a click; hidden while there is nothing to ask.
    QPushButton* loadButton() const { return button_; }

signals:
    void stateChanged(MarkdownImage::State state);

private:
    void load();
    void setState(State state);

    QLabel* label_;
    QPushButton* button_ = nullptr;
    QUrl url_;
    State state_ = State::loading;
};

} // namespace corvanta
