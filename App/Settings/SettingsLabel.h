#pragma once

#include <QLabel>

namespace corvanta {

// A one-line or wrapped plain-text label of the settings pages, drawn in the primary or the secondary
// text colour of whatever appearance its parent has; an elided one shortens its text in the middle.
class SettingsLabel : public QLabel {
    Q_OBJECT
public:
    enum class Tone { primary, secondary };

    explicit SettingsLabel(const QString& text, Tone tone, QWidget* parent = nullptr);

    // Shows `text` on one line, cut in the middle to fit the width.
    void setElidedText(const QString& text);
    const QString& fullText() const { return full_; }

    void setTone(Tone tone);
    Tone tone() const { return tone_; }

    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyTone();
    void applyElision();

    QString full_;
    Tone tone_;
    bool elides_ = false;
    bool applying_ = false;
};

// The caption under a settings group: caption size, secondary colour, wrapped.
SettingsLabel* makeSettingsCaption(const QString& text, QWidget* parent = nullptr);
// A section's title.
QLabel* makeSettingsHeader(const QString& text, QWidget* parent = nullptr);

} // namespace corvanta
