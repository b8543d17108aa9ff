#include "shell/ui/qt_platform.h"
#include "support/test_helpers.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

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
    EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->selectFile(QDir(folder.path()).filePath(QStringLiteral("setlist")));
    static_cast<QDialog *>(dialog.data())->accept(); // as the dialog's Save button does
    ASSERT_TRUE(pumpUntil([&] { return answered; }));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(QFileInfo(*chosen).fileName(), QStringLiteral("setlist"));
}

} // namespace
