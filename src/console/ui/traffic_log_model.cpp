/*
 * Turns each new state of the log into the smallest row changes it can: rows removed at the top,
 * rows added at the bottom, or a full reset when the two don't line up. The entries and their
 * collapsed forms are two lists sharing one row index, so both change between the same begin and
 * end calls. Expanded state is held apart by sequence number, and data() combines the three when
 * the view asks.
 */
#include "console/ui/traffic_log_model.h"

#include "console/ui/traffic_text.h"

#include <algorithm>

TrafficLogModel::TrafficLogModel(QObject *parent) : QAbstractListModel(parent)
{}

bool TrafficLogModel::follow(const QList<LogEntry> &log)
{
    const std::optional<quint64> newest = log.isEmpty() ? std::nullopt : std::optional(log.last().sequence);
    // Compared as optionals, so a first entry and a log gone empty both count as moved.
    const bool moved = newest != m_newest;
    m_newest = newest;

    // The rows that left the log at its start.
    qsizetype gone = 0;
    const quint64 firstKept = log.isEmpty() ? 0 : log.first().sequence;
    // Relies on sequence numbers rising down the log. With rows 5, 6, 7 and a log of 6, 7, 8, one
    // row goes, two are kept and 8 is added as row 2.
    while (gone < m_entries.size() && (log.isEmpty() || m_entries.at(gone).sequence < firstKept))
        ++gone;
    // What stays must be the start of the new log, line for line; anything else (a cleared log refilled, for one)
    // starts the rows afresh.
    const qsizetype kept = m_entries.size() - gone;
    // The size test comes first because std::equal is given no end for the log and would read past
    // a shorter one.
    const bool prefix = kept <= log.size()
        && std::equal(m_entries.begin() + gone, m_entries.end(), log.begin(),
                      [](const LogEntry &a, const LogEntry &b) { return a.sequence == b.sequence; });
    if (!prefix) {
        beginResetModel();
        m_entries = log;
        m_collapsed.clear();
        appendCollapsed(0);
        m_expanded.clear();
        endResetModel();
        return moved;
    }
    if (gone > 0) {
        beginRemoveRows({}, 0, int(gone - 1));
        // Must run before the entries are removed, as their sequence numbers are read from them.
        for (qsizetype i = 0; i < gone; ++i)
            m_expanded.remove(m_entries.at(i).sequence);
        m_entries.remove(0, gone);
        m_collapsed.remove(0, gone);
        endRemoveRows();
    }
    if (log.size() > m_entries.size()) {
        beginInsertRows({}, int(m_entries.size()), int(log.size() - 1));
        const qsizetype from = m_entries.size();
        m_entries.append(log.mid(from));
        appendCollapsed(from);
        endInsertRows();
    }
    return moved;
}

void TrafficLogModel::appendCollapsed(qsizetype from)
{
    for (qsizetype i = from; i < m_entries.size(); ++i)
        m_collapsed.append(TrafficText::collapsed(m_entries.at(i).text));
}

int TrafficLogModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant TrafficLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const LogEntry &e = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return e.text;
    case TimeTextRole: return TrafficText::timeText(e.time);
    case KindRole: return int(e.kind);
    case ShownTextRole: {
        const std::optional<QString> &collapsed = m_collapsed.at(index.row());
        if (!collapsed || m_expanded.contains(e.sequence))
            return e.text;
        return *collapsed;
    }
    case CollapsibleRole: return m_collapsed.at(index.row()).has_value();
    case ExpandedRole: return m_expanded.contains(e.sequence);
    case SequenceRole: return e.sequence;
    default: return {};
    }
}

bool TrafficLogModel::toggle(const QModelIndex &index)
{
    if (!index.isValid() || !index.data(CollapsibleRole).toBool())
        return false;
    const quint64 sequence = m_entries.at(index.row()).sequence;
    // remove() answers false when the row wasn't expanded, so one lookup decides the direction.
    if (!m_expanded.remove(sequence))
        m_expanded.insert(sequence);
    emit dataChanged(index, index);
    return true;
}

QString TrafficLogModel::copyText(const QModelIndexList &rows) const
{
    QList<int> ordered;
    for (const QModelIndex &index : rows) {
        if (index.isValid())
            ordered.append(index.row());
    }
    // unique() drops only neighbouring duplicates, so sorting comes first: rows 4, 2, 4 are copied
    // as 2, 4.
    std::sort(ordered.begin(), ordered.end());
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    QStringList lines;
    for (const int row : ordered)
        lines.append(TrafficText::timeText(m_entries.at(row).time) + QStringLiteral("  ") + m_entries.at(row).text);
    return lines.join(u'\n');
}
