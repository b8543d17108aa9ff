/*
 * Decodes the sample file anew on each call, against a fixed UTC instant so that results depend on
 * neither the machine's clock nor its time zone.
 */
#include "support/sample_library.h"

#include "library/library_file.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

QDateTime sampleNow()
{
    return QDateTime(QDate(2024, 6, 1), QTime(18, 0), QTimeZone::utc());
}

QString sampleLibraryPath()
{
    return QStringLiteral(BANDWING_TEST_DATA "/sample/sample.bandwingbook");
}

std::shared_ptr<SongLibrary> sampleLibrary()
{
    QFile file(sampleLibraryPath());
    // Both failure paths record a non-fatal failure and return null, so the caller runs on and
    // must check the pointer.
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open the sample library " << sampleLibraryPath().toStdString();
        return nullptr;
    }
    LibraryFileRead read = LibraryFile::decode(file.readAll(), sampleNow());
    if (!read.library) {
        ADD_FAILURE() << "the sample library was refused: " << read.error->message.toStdString();
        return nullptr;
    }
    return read.library;
}
