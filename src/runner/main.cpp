#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("orvane"));
    QApplication::setApplicationName(QStringLiteral("Bandwing"));
    QApplication::setApplicationVersion(QStringLiteral(BANDWING_VERSION));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bandwing"));
    window.setGeometry(10, 10, 1200, 780);
    window.setMinimumSize(960, 600);
    window.show();
    return QApplication::exec();
}
