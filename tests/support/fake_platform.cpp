/*
 * Stands in for the system by recording what is asked of it in public members and answering from
 * members a test fills beforehand. The three file dialogs differ only in their request type: each
 * passes its title to answerNext, which takes one scripted answer and posts it to the caller's
 * context.
 */
#include "support/fake_platform.h"

#include "base/clock.h"

std::optional<QVariant> FakePrefs::value(const QString &key) const
{
    const auto it = values.constFind(key);
    if (it == values.constEnd())
        return std::nullopt;
    return *it;
}

bool FakePrefs::setValue(const QString &key, const QVariant &value)
{
    values.insert(key, value);
    // The write happens before the failure is reported, so a false answer still leaves the new
    // value readable.
    return !failWrites;
}

void FakePrefs::remove(const QString &key)
{
    values.remove(key);
}

bool FakePrefs::sync()
{
    ++syncs;
    return !failWrites;
}

FakePlatform::FakePlatform() : m_temp(std::make_unique<QTemporaryDir>())
{
    m_folder = m_temp->path();
}

// m_temp stays null here, so the given folder is not deleted with this object.
FakePlatform::FakePlatform(QString appSupportFolder) : m_folder(std::move(appSupportFolder))
{}

FakePlatform::~FakePlatform() = default;

std::optional<QString> FakePlatform::environment(const QString &name) const
{
    const auto it = env.constFind(name);
    if (it == env.constEnd())
        return std::nullopt;
    return *it;
}

bool FakePlatform::openUrl(const QUrl &url)
{
    openedUrls.append(url);
    return opensUrls;
}

bool FakePlatform::openFolder(const QString &path)
{
    openedFolders.append(path);
    return true;
}

void FakePlatform::chooseSaveLocation(const SaveDialogRequest &request, QObject *context, PathAnswer answer)
{
    answerNext(request.title, context, std::move(answer));
}

void FakePlatform::chooseFileToOpen(const OpenDialogRequest &request, QObject *context, PathAnswer answer)
{
    answerNext(request.title, context, std::move(answer));
}

void FakePlatform::chooseFolder(const FolderDialogRequest &request, QObject *context, PathAnswer answer)
{
    answerNext(request.title, context, std::move(answer));
}

void FakePlatform::answerNext(const QString &title, QObject *context, PathAnswer answer)
{
    dialogTitles.append(title);
    // An empty answer in the script and an exhausted script both reach the caller as none.
    std::optional<QString> next;
    if (!dialogAnswers.empty()) {
        next = dialogAnswers.front();
        dialogAnswers.pop_front();
    }
    // The answer is taken before posting, so dialogs opened back to back get theirs in opening
    // order.
    Clock::post(context, [answer = std::move(answer), next] { answer(next); });
}
