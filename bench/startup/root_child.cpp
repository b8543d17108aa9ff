// The start-up benchmark's program: the host program's start over the shared application library, as main.cpp
// does it (without the single-instance guard), up to its first painted window.
#include "first_paint.h"
#include "runner/main_window.h"
#include "runner/process_setup.h"
#include "shell/ui/app_entry.h"

int main(int argc, char **argv)
{
    prepareProcess();
    startup::setNames();
    AppEntry::ReadAhead ahead;
    QApplication application(argc, argv);
    AppEntry entry(QApplication::arguments().mid(1), ahead);
    MainWindow window(
        [&entry](QObject *context, MainWindow::ExitAnswer answer) { entry.requestExit(context, std::move(answer)); });
    entry.fillWindow(window);
    QWidget *home = window.centralWidget();
    if (!home || home->objectName() != u"root-view")
        return 2;
    startup::FirstPaint watch(&window);
    window.show();
    return QApplication::exec();
}
