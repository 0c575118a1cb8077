#pragma once

#include <QObject>

namespace corvanta {

// Keeps the input method from rewriting what is typed: every text input of the application gets
// the hints against predictive text and automatic capitals as it is polished, so no prompt, commit
// message or code is changed behind the user's back.
class TextInputHints : public QObject {
    Q_OBJECT
public:
    static constexpr Qt::InputMethodHints hints = Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;

    // Watches every widget of the application until destroyed.
    explicit TextInputHints(QObject* parent = nullptr);
    ~TextInputHints() override;

    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace corvanta
