#include "update/tls_stream.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <algorithm>

#include <dlfcn.h>

namespace {

// Where the application's own code is: the shared library that holds it, or the program it is linked into.
QString ownFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void *>(&loadTlsModule), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

QStringList defaultPlaces()
{
    QStringList places;
    for (const QString &folder : {ownFolder(), QCoreApplication::applicationDirPath()}) {
        if (folder.isEmpty())
            continue;
        const QString path = QDir(folder).filePath(QStringLiteral(BANDWING_TLS_MODULE));
        if (!places.contains(path))
            places.append(path);
    }
    return places;
}

// Loaded once and kept for the run: the module's code must outlive every connection it made.
std::variant<OpenTlsStream, QString> load(const QString &path)
{
    ::dlerror();
    void *module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char *why = ::dlerror();
        return QStringLiteral("%1 cannot be loaded: %2").arg(path, QString::fromLocal8Bit(why ? why : "unknown"));
    }
    void *entry = ::dlsym(module, tlsStreamEntry);
    if (!entry) {
        ::dlclose(module);
        return QStringLiteral("%1 is no TLS module of this program").arg(path);
    }
    return reinterpret_cast<OpenTlsStream>(entry);
}

} // namespace

std::variant<OpenTlsStream, QString> loadTlsModule(const QString &path)
{
    static QHash<QString, OpenTlsStream> loaded;
    const QStringList places = path.isEmpty() ? defaultPlaces() : QStringList{path};
    if (places.isEmpty())
        return QStringLiteral("no folder to look for %1 in").arg(QStringLiteral(BANDWING_TLS_MODULE));
    // The first place that has the file; where none has it, the last one names the problem.
    const auto there = std::find_if(places.cbegin(), places.cend(), [](const QString &place) {
        return loaded.contains(place) || QFileInfo::exists(place);
    });
    const QString place = there != places.cend() ? *there : places.last();
    if (const auto found = loaded.constFind(place); found != loaded.cend())
        return *found;
    std::variant<OpenTlsStream, QString> result = load(place);
    if (const auto *entry = std::get_if<OpenTlsStream>(&result))
        loaded.insert(place, *entry);
    return result;
}
