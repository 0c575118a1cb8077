/*
 * Steps a stored number up or down within bounds and shows it between reads of the store. The
 * widget keeps no value of its own: each step reads through the binding, computes the next value,
 * writes it if it differs and refreshes the label and buttons.
 */
#include "Settings/SettingsStepper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <algorithm>

namespace corvanta {

double steppedValue(double value, const StepperBounds& bounds, bool up) {
    // With bounds 0 to 10 and step 3, going up from 15 stays at 15, while going down gives 12,
    // clamped to 10. Going up from 9 gives 12, also clamped to 10. The minimum must not exceed the
    // maximum, as std::clamp requires.
    if (up ? value >= bounds.maximum : value <= bounds.minimum)
        return value;
    return std::clamp(value + (up ? bounds.step : -bounds.step), bounds.minimum, bounds.maximum);
}

SettingsStepper::SettingsStepper(StepperBounds bounds, Binding binding, QWidget* parent)
    : QWidget(parent), bounds_(bounds), binding_(std::move(binding)), label_(new QLabel(this)),
      down_(new QToolButton(this)), up_(new QToolButton(this)) {
    label_->setTextFormat(Qt::PlainText);
    down_->setText(QStringLiteral("−"));
    up_->setText(QStringLiteral("+"));
    down_->setAccessibleName(QStringLiteral("Decrement"));
    up_->setAccessibleName(QStringLiteral("Increment"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);
    layout->addWidget(down_);
    layout->addWidget(up_);
    // As wide as its parts, so what follows it in a row sits right beside it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(down_, &QToolButton::clicked, this, &SettingsStepper::stepDown);
    connect(up_, &QToolButton::clicked, this, &SettingsStepper::stepUp);
    refresh();
}

void SettingsStepper::refresh() {
    double value = binding_.read();
    label_->setText(binding_.label(value));
    // A value above the maximum disables only the up button, leaving the way back into range open.
    down_->setEnabled(value > bounds_.minimum);
    up_->setEnabled(value < bounds_.maximum);
}

void SettingsStepper::stepUp() {
    step(true);
}

void SettingsStepper::stepDown() {
    step(false);
}

QString SettingsStepper::labelText() const {
    return label_->text();
}

bool SettingsStepper::canStepUp() const {
    return up_->isEnabled();
}

bool SettingsStepper::canStepDown() const {
    return down_->isEnabled();
}

void SettingsStepper::step(bool up) {
    double value = binding_.read();
    double next = steppedValue(value, bounds_, up);
    if (next != value)
        binding_.write(next);
    // Runs even when nothing was written, so the label catches up if the stored value changed
    // since the last refresh.
    refresh();
}

} // namespace corvanta
