/*
 * Tests the platform layer against Qt itself, with a save dialog driven by code and the machine's
 * own network interfaces. The save test asks for a location, finds the dialog once it shows,
 * accepts a file name and waits for the callback. The interface test writes Qt's list and the
 * platform's list as the same kind of text and compares them, so it does not depend on one
 * machine's network.
 */
#include "shell/ui/qt_platform.h"
#include "support/test_helpers.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QNetworkInterface>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The test holds no pointer to the dialog, so it is looked for among the top-level widgets. Null
// means none shows yet, and pumpUntil() then tries again.
QFileDialog *openFileDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

TEST(QtPlatformSave, theChosenPathIsAnsweredAsItStandsWithNoSuffixAdded)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QtPlatform platform;
    QObject context;
    std::optional<QString> chosen;
    // Kept apart from chosen because the callback may also answer without a path, which chosen
    // alone could not tell from no answer yet.
    bool answered = false;
    platform.chooseSaveLocation({QStringLiteral("Export song list"),
                                 QDir(folder.path()).filePath(QStringLiteral("setlist")),
                                 {FileFilter{QStringLiteral("CSV"), {QStringLiteral("csv")}}}},
                                &context, [&](std::optional<QString> path) {
                                    answered = true;
                                    chosen = std::move(path);
                                });
    QPointer<QFileDialog> dialog;
    ASSERT_TRUE(pumpUntil([&] { return (dialog = openFileDialog()) != nullptr; }));
    // With a default suffix of "csv" Qt would turn "setlist" into "setlist.csv". The filter
    // offered above must not bring that about.
    EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
    // A question about overwriting would hold up accept() with a second dialog that nothing here
    // answers.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->selectFile(QDir(folder.path()).filePath(QStringLiteral("setlist")));
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog *>(dialog.data())->accept(); // as the dialog's Save button does
    ASSERT_TRUE(pumpUntil([&] { return answered; }));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(QFileInfo(*chosen).fileName(), QStringLiteral("setlist"));
}

// The system's interfaces as the program lists them are the ones Qt's network library lists, in its order, each
// under the name an operator knows it by.
TEST(QtPlatformInterfaces, listsTheSystemsAddressesInterfaceByInterface)
{
    // One text for each address: an interface with two addresses gives two, and one without
    // addresses gives none.
    QStringList expected;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            expected << QStringLiteral("%1 %2 up:%3 loopback:%4")
                            .arg(interface.humanReadableName(), entry.ip().toString())
                            .arg(interface.flags().testFlag(QNetworkInterface::IsUp))
                            .arg(interface.flags().testFlag(QNetworkInterface::IsLoopBack));
        }
    }
    QStringList listed;
    bool loopbackSeen = false;
    for (const InterfaceAddress &entry : QtPlatform().networkInterfaces()) {
        // The flags print as 1 or 0, so a loopback that is up ends in "up:1 loopback:1".
        listed << QStringLiteral("%1 %2 up:%3 loopback:%4")
                      .arg(entry.interfaceName, entry.address.toString())
                      .arg(entry.isUp)
                      .arg(entry.isLoopback);
        // Stays true once the IPv4 loopback address has been seen with both flags set.
        loopbackSeen =
            loopbackSeen || (entry.address == QHostAddress(QHostAddress::LocalHost) && entry.isUp && entry.isLoopback);
    }
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(loopbackSeen) << "every system has its loopback up";
}

} // namespace
