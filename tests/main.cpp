#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Widgets and sockets need an application object; tests open no real window, but for those of a real pointer,
    // which CTest runs on an X server of their own (tests/support/on_xvfb).
    qputenv("QT_QPA_PLATFORM", qgetenv("BANDWING_TEST_PLATFORM") == "xcb" ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("orvane"));
    QApplication::setApplicationName(QStringLiteral("BandwingTests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
