/*
 * Answers the program's requests to the system through Qt: the settings file, environment
 * variables, opening addresses and folders, file dialogs and the list of network addresses. The
 * settings are opened once in the constructor, and prefsProblem() tells afterwards whether they
 * can be used. The three dialog methods each set up a QFileDialog and hand it to runDialog, which
 * returns at once and delivers the path, or nothing, through a callback when the dialog closes.
 */
#include "shell/ui/qt_platform.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QNetworkInterface>
#include <QPointer>
#include <QStandardPaths>

namespace {

// Builds Qt's filter string: a label "Shows" with the extensions "abc" and "xml" gives "Shows
// (*.abc *.xml)", and several filters are joined by ";;". Extensions come without their dot, as it
// is added here.
QString nameFilters(const QList<FileFilter> &filters)
{
    QStringList parts;
    for (const FileFilter &filter : filters) {
        QStringList patterns;
        for (const QString &extension : filter.extensions)
            patterns << QStringLiteral("*.") + extension;
        parts << QStringLiteral("%1 (%2)").arg(filter.label, patterns.join(QLatin1Char(' ')));
    }
    return parts.join(QStringLiteral(";;"));
}

// Opens the dialog without a nested event loop and answers once, when it closes.
void runDialog(QFileDialog *dialog, QObject *context, const Platform::PathAnswer &answer)
{
    // The dialogs are made without a parent, so nothing else would delete them.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QObject> guard(context);
    // The caller may be gone before the user decides, so the guard drops the answer once the
    // context is destroyed. A null context therefore never gets an answer. The callback is copied,
    // as runDialog returns long before it is needed.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, guard, answer](int result) {
        if (!guard)
            return;
        const QStringList files = dialog->selectedFiles();
        // Cancelling and accepting without a file both answer nullopt, so a living caller hears
        // back either way.
        if (result == QDialog::Accepted && !files.isEmpty())
            answer(files.first());
        else
            answer(std::nullopt);
    });
    dialog->open();
}

} // namespace

QtPlatform::QtPlatform()
{
    // Nothing is written here: start-up first makes sure the folder can be used.
    auto settings = std::make_unique<QSettings>(QDir(appSupportFolder()).filePath(QStringLiteral("preferences.ini")),
                                                QSettings::IniFormat);
    // The plain pointer is taken before the move on the next line, which leaves the local one
    // empty. It does not own the settings.
    m_settings = settings.get();
    m_prefs = std::make_unique<QSettingsPrefs>(std::move(settings));
}

std::optional<QString> QtPlatform::prefsProblem() const
{
    // A malformed file is read as far as it goes; only a file that cannot be read or written stops the start.
    if (m_settings->status() != QSettings::AccessError && m_settings->isWritable())
        return std::nullopt;
    return QStringLiteral("Bandwing can't read or write its settings file %1, so it stopped without changing "
                          "anything. Check that the file can be written to.")
        .arg(QDir::toNativeSeparators(m_settings->fileName()));
}

QtPlatform::~QtPlatform() = default;

// Qt derives this folder from the organisation and application names, so they must be set before
// the first call, which includes building a QtPlatform.
QString QtPlatform::standardSupportFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString QtPlatform::appSupportFolder() const
{
    return standardSupportFolder();
}

PrefsBackend &QtPlatform::prefs()
{
    return *m_prefs;
}

// Tells an unset variable, nullopt, from one that is set but empty, which gives an empty string.
std::optional<QString> QtPlatform::environment(const QString &name) const
{
    if (!qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
        return std::nullopt;
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}

bool QtPlatform::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

bool QtPlatform::openFolder(const QString &path)
{
    // A plain path is turned into a file URL so that characters such as "#" in a folder name are
    // not read as URL syntax.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void QtPlatform::chooseSaveLocation(const SaveDialogRequest &request, QObject *context, PathAnswer answer)
{
    auto *dialog = new QFileDialog(nullptr, request.title, request.suggestedName, nameFilters(request.filters));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile accepts a name that does not exist yet, which a new file needs.
    dialog->setFileMode(QFileDialog::AnyFile);
    // The path is answered as the user chose it: a name typed without an extension stays without one.
    runDialog(dialog, context, answer);
}

void QtPlatform::chooseFileToOpen(const OpenDialogRequest &request, QObject *context, PathAnswer answer)
{
    auto *dialog = new QFileDialog(nullptr, request.title, QString(), nameFilters(request.filters));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Limits the choice to one existing file, so the first selected path is the whole answer.
    dialog->setFileMode(QFileDialog::ExistingFile);
    runDialog(dialog, context, answer);
}

void QtPlatform::chooseFolder(const FolderDialogRequest &request, QObject *context, PathAnswer answer)
{
    auto *dialog = new QFileDialog(nullptr, request.title, request.startFolder);
    dialog->setFileMode(QFileDialog::Directory);
    // This option takes effect only in Directory mode, set just above.
    dialog->setOption(QFileDialog::ShowDirsOnly);
    if (!request.confirmLabel.isEmpty()) {
        // Only Qt's own dialog shows a confirm label of the caller's.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setLabelText(QFileDialog::Accept, request.confirmLabel);
    }
    runDialog(dialog, context, answer);
}

// Gives one entry per address, not per interface: an interface with an IPv4 and an IPv6 address
// appears twice, one without addresses not at all. Interfaces that are down and loopback ones are
// kept and flagged, so the caller does the filtering.
QList<InterfaceAddress> QtPlatform::networkInterfaces() const
{
    QList<InterfaceAddress> result;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            result.append(InterfaceAddress{interface.humanReadableName(), entry.ip(),
                                           flags.testFlag(QNetworkInterface::IsUp),
                                           flags.testFlag(QNetworkInterface::IsLoopBack)});
        }
    }
    return result;
}
