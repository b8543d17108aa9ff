#include "library/song_uid_draw.h"

#include <QRandomGenerator>

#include <algorithm>
#include <utility>

namespace {

constexpr char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
static_assert(sizeof(alphabet) - 1 == 32);

// 2^30 IDs: fresh draws that keep missing mean a source that repeats, and from there the draw walks on.
constexpr int freshTries = 16;
constexpr quint32 idBits = (quint32(1) << 30) - 1;

class SystemSource final : public SongUidSource {
public:
    quint32 bits() override { return QRandomGenerator::system()->generate(); }
};

} // namespace

SongUidSource &SongUidSource::system()
{
    static SystemSource source;
    return source;
}

SongUidDraw::SongUidDraw(std::vector<const SongUidIndex *> avoid, SongUidSource &source)
    : m_avoid(std::move(avoid)), m_source(&source)
{}

QString SongUidDraw::idOf(quint32 bits)
{
    QString id = QStringLiteral("BW");
    id.reserve(8);
    for (int i = 0; i < 6; ++i, bits >>= 5)
        id += QLatin1Char(alphabet[bits & 31]);
    return id;
}

bool SongUidDraw::taken(const QString &uid) const
{
    return m_given.contains(uid) || std::any_of(m_avoid.begin(), m_avoid.end(), [&uid](const SongUidIndex *index) {
               return index->find(uid).has_value();
           });
}

QString SongUidDraw::next()
{
    quint32 bits = 0;
    QString id;
    for (int i = 0; i < freshTries; ++i) {
        bits = m_source->bits() & idBits;
        id = idOf(bits);
        if (!taken(id)) {
            m_given.insert(id);
            return id;
        }
    }
    // Each step is another ID, so the walk ends well before it comes round: no store holds 2^30 songs.
    do {
        bits = (bits + 1) & idBits;
        id = idOf(bits);
    } while (taken(id));
    m_given.insert(id);
    return id;
}

void SongUidDraw::avoid(const QString &uid)
{
    m_given.insert(uid);
}
