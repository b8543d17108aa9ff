/*
 * Checks the built program from outside, on Windows only. The first tests read its file without
 * starting it: version block, icon, manifest and executable headers. The others start it as a
 * child process and watch it through its window, its exit code, the commands a fake desk on
 * loopback receives and the files it writes. Those work on the real application-data folder of the
 * Windows user and empty it before and after, so they skip themselves unless an environment
 * variable marks that user as a throwaway.
 */
#include <QtGlobal>

#ifdef Q_OS_WIN

#include "console/console_settings.h"
#include "runner/windows_host.h"
#include "support/fake_desk.h"
#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QUdpSocket>

#include <qt_windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The program, built beside this test program.
QString programPath()
{
    // Taken from this test program's own location, so the working directory of the run does not
    // matter.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Bandwing.exe"));
}

// A file's resources, read as Windows reads them.
class ProgramResources {
public:
    // Maps the file as data only: none of its code runs and the libraries it depends on are not
    // loaded. A file that cannot be read leaves an empty member behind, which loaded() reports, so
    // callers check that first.
    explicit ProgramResources(const QString &path)
        : m_path(path.toStdWString()),
          m_module(LoadLibraryExW(m_path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(m_path.c_str(), &ignored);
        m_version.resize(size);
        // Emptied when reading fails, so that an empty vector alone means there is no version
        // block.
        if (size == 0 || !GetFileVersionInfoW(m_path.c_str(), 0, size, m_version.data()))
            m_version.clear();
    }
    ~ProgramResources()
    {
        if (m_module)
            FreeLibrary(m_module);
    }
    ProgramResources(const ProgramResources &) = delete;
    ProgramResources &operator=(const ProgramResources &) = delete;

    [[nodiscard]] bool loaded() const { return m_module && !m_version.empty(); }

    // A value of the version block's U.S. English, Unicode table.
    [[nodiscard]] QString versionText(const wchar_t *name) const
    {
        // The table's name is two hexadecimal numbers: 0409 for the language and 04B0, decimal
        // 1200, for the Unicode code page.
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        void *value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(m_version.data(), path.c_str(), &value, &length) || !value)
            return {};
        // The conversion stops at the terminating null, and left() keeps the text within the
        // length reported.
        return QString::fromWCharArray(static_cast<const wchar_t *>(value)).left(int(length));
    }

    // The result points into m_version, so it is valid only as long as this object; it is null
    // when the block is missing or too short for the structure.
    [[nodiscard]] const VS_FIXEDFILEINFO *fixedInfo() const
    {
        void *value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(m_version.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
            return nullptr;
        return static_cast<const VS_FIXEDFILEINFO *>(value);
    }

    // Takes the type before the name, the reverse of FindResourceW. The locked bytes belong to the
    // mapped module and need no unlocking; the returned array is a copy and may outlive it. A
    // missing resource gives an empty array.
    [[nodiscard]] QByteArray resource(LPCWSTR type, LPCWSTR name) const
    {
        HRSRC found = FindResourceW(m_module, name, type);
        if (!found)
            return {};
        HGLOBAL data = LoadResource(m_module, found);
        const void *bytes = data ? LockResource(data) : nullptr;
        return bytes ? QByteArray(static_cast<const char *>(bytes), int(SizeofResource(m_module, found)))
                     : QByteArray();
    }

private:
    // Has to stay ahead of m_module, which is initialised from it: members are initialised in the
    // order of their declaration.
    std::wstring m_path;
    HMODULE m_module;
    std::vector<char> m_version;
};

} // namespace

TEST(WindowsProgram, carriesItsVersionBlock)
{
    const ProgramResources program(programPath());
    ASSERT_TRUE(program.loaded()) << programPath().toStdString();
    const struct {
        const wchar_t *name;
        QString value;
    } fields[] = {
        {L"CompanyName", QStringLiteral("orvane")},
        {L"FileDescription", QStringLiteral("Bandwing")},
        {L"FileVersion", QStringLiteral("0.9.1+116")},
        {L"InternalName", QStringLiteral("Bandwing")},
        {L"LegalCopyright", QStringLiteral("© 2026 orvane. All rights reserved.")},
        {L"OriginalFilename", QStringLiteral("Bandwing.exe")},
        {L"ProductName", QStringLiteral("Bandwing")},
        {L"ProductVersion", QStringLiteral("0.9.1+116")},
    };
    for (const auto &field : fields)
        EXPECT_EQ(program.versionText(field.name), field.value) << QString::fromWCharArray(field.name).toStdString();

    const VS_FIXEDFILEINFO *fixed = program.fixedInfo();
    ASSERT_NE(fixed, nullptr);
    for (const DWORD version : {fixed->dwFileVersionMS, fixed->dwProductVersionMS})
        EXPECT_EQ(version, DWORD(MAKELONG(9, 0)));
    for (const DWORD version : {fixed->dwFileVersionLS, fixed->dwProductVersionLS})
        EXPECT_EQ(version, DWORD(MAKELONG(116, 1)));
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
}

TEST(WindowsProgram, carriesItsIconAsGroup101AndItsManifest)
{
    const ProgramResources program(programPath());
    ASSERT_TRUE(program.loaded());
    const QByteArray icons = program.resource(RT_GROUP_ICON, MAKEINTRESOURCEW(101));
    // The group's header: reserved 0, type 1 (icon), then how many images it holds.
    ASSERT_GE(icons.size(), 6);
    // The length is given because the literal begins with a null byte, at which the array would
    // otherwise end. Each field is a 16-bit number with its low byte first.
    EXPECT_EQ(icons.left(4), QByteArray("\0\0\1\0", 4));
    // The low byte of the image count; its high byte follows, hence the six bytes demanded above.
    EXPECT_GE(quint8(icons.at(4)), 4);

    // Number 1 is where Windows looks for the manifest of an executable, as opposed to that of a
    // library.
    const QString manifest = QString::fromUtf8(program.resource(RT_MANIFEST, MAKEINTRESOURCEW(1)));
    EXPECT_TRUE(manifest.contains(QStringLiteral(R"(level="asInvoker")"))) << manifest.toStdString();
    EXPECT_TRUE(manifest.contains(QStringLiteral("<dpiAwareness")
                                  + QStringLiteral(R"( xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">)")
                                  + QStringLiteral("PerMonitorV2</dpiAwareness>")));
    // Windows 10 and later.
    EXPECT_TRUE(manifest.contains(QStringLiteral("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")));
}

// Started from Explorer it opens no console: the program is of the window subsystem.
TEST(WindowsProgram, isAProgramOfTheWindowSubsystem)
{
    QFile file(programPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(4096);
    ASSERT_GE(head.size(), int(sizeof(IMAGE_DOS_HEADER)));
    IMAGE_DOS_HEADER dos;
    // Copied and not cast, since the buffer need not be aligned for the structure.
    memcpy(&dos, head.constData(), sizeof dos);
    // e_lfanew is the offset of the NT headers, so they must lie wholly in the part read: at
    // offset 256 their 264 bytes end at 520, well within 4096.
    ASSERT_LE(qsizetype(dos.e_lfanew) + qsizetype(sizeof(IMAGE_NT_HEADERS64)), head.size());
    IMAGE_NT_HEADERS64 headers;
    memcpy(&headers, head.constData() + dos.e_lfanew, sizeof headers);
    // Confirms that the file uses the 64-bit layout which the structure assumes.
    EXPECT_EQ(headers.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    EXPECT_EQ(headers.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

namespace {

// Starting the program on Wine takes some seconds; these limits only stop a hung test.
constexpr int startLimitMs = 60000;

// Runs the real program on this Windows user, whose application-data folder it uses: only where that user is a
// throwaway, which the script that runs the tests under Wine says.
class WindowsProgramRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before anything touches the folder: the skip returns from here, and the lines
        // below delete what the user has there.
        if (qEnvironmentVariable("BANDWING_TEST_USER_IS_THROWAWAY") != QLatin1String("1"))
            GTEST_SKIP() << "starts Bandwing on this Windows user's own libraries; runs where the user is a "
                            "throwaway (scripts/windows-build --test)";
        // An empty path would make QDir mean the current directory, and the next line would delete
        // that.
        ASSERT_FALSE(supportFolder().isEmpty());
        QDir(supportFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(supportFolder()));
    }

    void TearDown() override
    {
        // The processes end before the folder is removed, because Windows does not delete files
        // that are still open.
        for (auto &process : m_processes)
            end(*process);
        // GoogleTest calls TearDown after a skip in SetUp too, so without this check a real user's
        // libraries would be deleted.
        if (!IsSkipped())
            QDir(supportFolder()).removeRecursively();
    }

    // The program's application-support folder: beside this test program's own, named after the program.
    static QString supportFolder()
    {
        // The last part of this path is the application's name; going up one step and down again
        // swaps it for the program's, and absolutePath() resolves the "..".
        const QString own = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        return own.isEmpty() ? QString() : QDir(own + QStringLiteral("/../Bandwing")).absolutePath();
    }

    QProcess &start()
    {
        auto process = std::make_unique<QProcess>();
        // The program on Windows' own platform, in a real window, not on the offscreen one this test program uses.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(programPath(), {});
        // An EXPECT, because an ASSERT returns without a value and this method has to return a
        // reference.
        EXPECT_TRUE(process->waitForStarted(startLimitMs)) << process->errorString().toStdString();
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

    static void end(QProcess &process)
    {
        // A second start has usually ended by itself by now.
        if (process.state() == QProcess::NotRunning)
            return;
        // Asked as the window's close button asks, so the program saves and ends by itself.
        if (HWND window = HWND(WindowsHost::findFirstWindow()))
            PostMessageW(window, WM_CLOSE, 0, 0);
        if (!process.waitForFinished(startLimitMs)) {
            process.kill();
            // Waits after the kill as well, so that the process is really gone before its folder
            // is removed.
            process.waitForFinished(startLimitMs);
        }
    }

    // Held by pointer, so the reference start() returned for the first process stays valid when a
    // second one makes the vector grow.
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace

TEST_F(WindowsProgramRun, aSecondStartRestoresTheFirstWindowBringsItForwardAndEndsWithZero)
{
    QProcess &first = start();
    HWND window = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            window = HWND(WindowsHost::findFirstWindow());
            // A window exists before it is shown, so the wait is for both; minimising it earlier
            // could be undone by the program's own showing of it.
            return window && IsWindowVisible(window);
        },
        startLimitMs));
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(pumpUntil([&] { return IsIconic(window) != FALSE; }));

    QProcess &second = start();
    ASSERT_TRUE(second.waitForFinished(startLimitMs));
    // Tells an ordinary end from a crash, which the exit code alone does not.
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(pumpUntil([&] { return !IsIconic(window) && GetForegroundWindow() == window; }))
        << "minimised " << bool(IsIconic(window)) << ", in front " << GetForegroundWindow();
    // Still one window of the program.
    EXPECT_EQ(HWND(WindowsHost::findFirstWindow()), window);
    // Searches on from this window among the top-level ones, so null means no other of the same
    // class and title comes after it.
    EXPECT_EQ(FindWindowExW(nullptr, window, WindowsHost::mainWindowClass().c_str(), L"Bandwing"), nullptr);
}

TEST_F(WindowsProgramRun, greetsTheDeskTakesItsSongListAndWritesTheLibrary)
{
    QtClock clock;
    FakeDesk desk(clock);
    desk.script().songs = {FakeSong{QStringLiteral("W1N0S1"), QStringLiteral("Opener on Windows")},
                           FakeSong{QStringLiteral("W1N0S2"), QStringLiteral("Closer on Windows"), 96, 2}};
    // A port free on this computer for the program's replies.
    quint16 listenPort = 0;
    {
        QUdpSocket probe;
        // Port 0 lets the system choose a free one. The probe closes at the end of the block, so
        // the program can bind that port itself.
        ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
        listenPort = probe.localPort();
    }
    desk.answerTo(listenPort);
    ConsoleSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = desk.port();
    settings.listenPort = listenPort;
    {
        // Written before the program starts, so it finds the desk's address at its first look.
        // Leaving the block destroys the QSettings object, which writes the file out.
        QSettings preferences(QDir(supportFolder()).filePath(QStringLiteral("preferences.ini")), QSettings::IniFormat);
        preferences.setValue(QStringLiteral("consoleSettings"), settings.toText());
    }

    start();
    // Goes through the whole list of commands at each poll, so it does not matter when the call
    // came; lines that are no plugin call are passed over.
    const auto heard = [&](const QString &verb) {
        for (const QString &line : desk.commands()) {
            const std::optional<PluginCall> call = PluginCall::parse(line);
            if (call && call->verb == verb)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(pumpUntil([&] { return heard(QStringLiteral("hello")); }, startLimitMs))
        << desk.commands().join(QLatin1Char('\n')).toStdString();

    // Looks for both songs in one file, as plain text, and in subfolders too, so the test depends
    // on neither the library's file name nor its layout.
    const auto libraryHoldsTheDesksSongs = [&] {
        QDirIterator files(supportFolder(), {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            // A file the program has in use at this moment may refuse to open; the next poll tries
            // it again.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = file.readAll();
            if (text.contains("W1N0S1") && text.contains("W1N0S2"))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(pumpUntil(libraryHoldsTheDesksSongs, startLimitMs))
        << QDir(supportFolder()).entryList().join(QLatin1Char(' ')).toStdString();
}

#endif
