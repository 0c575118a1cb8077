#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace corvanta {

// The range a stepper moves in.
struct StepperBounds {
    double minimum = 0;
    double maximum = 0;
    double step = 1;
};

// One step from `value`: a value already at or past the end it moves towards does not move; otherwise
// the step lands within the bounds, so a stored value outside them comes back inside.
double steppedValue(double value, const StepperBounds& bounds, bool up);

// A value label with a down and an up button over a stored number. The value is read afresh at each
// refresh, so a label shows what the store holds even outside the bounds.
class SettingsStepper : public QWidget {
    Q_OBJECT
public:
    struct Binding {
        std::function<double()> read;
        std::function<void(double)> write;
        std::function<QString(double)> label;
    };

    SettingsStepper(StepperBounds bounds, Binding binding, QWidget* parent = nullptr);

    void refresh();
    void stepUp();
    void stepDown();

    QString labelText() const;
    bool canStepUp() const;
    bool canStepDown() const;

private:
    void step(bool up);

    StepperBounds bounds_;
    Binding binding_;
    QLabel* label_;
    QToolButton* down_;
    QToolButton* up_;
};

} // namespace corvanta
