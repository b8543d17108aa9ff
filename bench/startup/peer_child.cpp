// The start-up benchmark's fair peer: a plain Qt Widgets program doing the work a first window of songs needs. It
// reads the same library file with nlohmann::json, puts its songs in seven columns of a small table model shown by
// a QTableView and its show names in a QListWidget beside it, in a window of the program's size with the
// program's font and a dark palette, opens the UDP socket it would hear a desk on with Qt's network module, as the
// program does, and paints once.
#include "first_paint.h"
#include "runner/process_setup.h"

#include <QAbstractTableModel>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPalette>
#include <QStandardPaths>
#include <QTableView>
#include <QUdpSocket>

#include <nlohmann/json.hpp>

#include <array>
#include <vector>

namespace {

struct Row {
    std::array<QString, 7> cells;
};

class SongModel final : public QAbstractTableModel {
public:
    explicit SongModel(std::vector<Row> rows) : m_rows(std::move(rows)) {}

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 7; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return m_rows[std::size_t(index.row())].cells[std::size_t(index.column())];
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const std::array<const char *, 7> names{"#", "Song", "BPM", "Key", "Length", "SMPTE start", "Notes"};
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
            return {};
        return QString::fromLatin1(names[std::size_t(section)]);
    }

private:
    std::vector<Row> m_rows;
};

QString text(const nlohmann::json &value, const char *key)
{
    const auto found = value.find(key);
    if (found == value.end())
        return {};
    if (found->is_string())
        return QString::fromStdString(found->get<std::string>());
    if (found->is_number_integer())
        return QString::number(found->get<long long>());
    if (found->is_number())
        return QString::number(found->get<double>());
    return {};
}

// The songs and show names of the one library file in the support folder, none when there is none.
void readLibrary(std::vector<Row> &songs, QStringList &shows)
{
    const QDir folder(
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("libraries")));
    const QStringList files = folder.entryList({QStringLiteral("*.json")}, QDir::Files);
    if (files.isEmpty())
        return;
    QFile file(folder.filePath(files.first()));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    const nlohmann::json library = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!library.is_object())
        return;
    if (const auto found = library.find("songs"); found != library.end() && found->is_array()) {
        for (const nlohmann::json &song : *found) {
            const int seconds = song.value("durationSeconds", 0);
            songs.push_back(
                Row{{text(song, "songNumber"), text(song, "name"), text(song, "bpm"), text(song, "musicalKey"),
                     QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')),
                     text(song, "timecodeStart"), text(song, "notes").section(QLatin1Char('\n'), 0, 0)}});
        }
    }
    if (const auto found = library.find("shows"); found != library.end() && found->is_array()) {
        for (const nlohmann::json &show : *found)
            shows << text(show, "name");
    }
}

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    palette.setColor(QPalette::WindowText, QColor(0xF2, 0xF2, 0xF0));
    palette.setColor(QPalette::Base, QColor(0x0E, 0x0F, 0x11));
    palette.setColor(QPalette::AlternateBase, QColor(0x1A, 0x1C, 0x20));
    palette.setColor(QPalette::Text, QColor(0xF2, 0xF2, 0xF0));
    palette.setColor(QPalette::Button, QColor(0x26, 0x29, 0x2F));
    palette.setColor(QPalette::ButtonText, QColor(0xF2, 0xF2, 0xF0));
    palette.setColor(QPalette::Highlight, QColor(0xFF, 0xB0, 0x20));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    return palette;
}

} // namespace

int main(int argc, char **argv)
{
    prepareProcess();
    QApplication application(argc, argv);
    startup::setNames();
    QApplication::setPalette(darkPalette());
    QFont font;
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(14);
    QApplication::setFont(font);

    std::vector<Row> songs;
    QStringList shows;
    readLibrary(songs, shows);
    // Port 0: the program it stands beside may be listening on its own port in the same run.
    QUdpSocket desk;
    desk.bind(QHostAddress::Any, 0);

    QWidget window;
    window.resize(1200, 780);
    auto *row = new QHBoxLayout(&window);
    auto *list = new QListWidget(&window);
    list->addItems(shows);
    list->setFixedWidth(230);
    row->addWidget(list);
    auto *table = new QTableView(&window);
    auto *model = new SongModel(std::move(songs));
    model->setParent(table);
    table->setModel(model);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    row->addWidget(table, 1);

    startup::FirstPaint watch(&window);
    window.show();
    return QApplication::exec();
}
