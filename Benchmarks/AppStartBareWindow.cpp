// The peer of the application's start: a program that links Qt's widgets only and shows a bare
// QMainWindow of the main window's size, reporting its first paint as the application's start does.

#include "FirstPaint.h"

#include <QMainWindow>

int main(int argc, char** argv) {
    corvanta::benchmarks::FirstPaintApplication application(argc, argv);
    QMainWindow window;
    auto* content = new QWidget(&window);
    window.setCentralWidget(content);
    window.resize(1200, 800);
    corvanta::benchmarks::PaintWatch watch(content);
    application.watch = &watch;
    window.show();
    return QApplication::exec();
}
