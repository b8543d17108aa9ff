// The start-up benchmark's peer: a Qt program that shows a bare window of the program's size.
#include "first_paint.h"
#include "runner/process_setup.h"

int main(int argc, char **argv)
{
    prepareProcess();
    QApplication application(argc, argv);
    startup::setNames();
    QWidget window;
    window.resize(1200, 780);
    startup::FirstPaint watch(&window);
    window.show();
    return QApplication::exec();
}
