#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

// Where a showfile's songs go on the desk. Song n (from 1) has its macro, page and timecode at one slot number
// and a block of consecutive numbers for its sequences, phasers and generators; the block's second number is the
// song's main sequence.
class SongNumbers final {
public:
    struct Block {
        qint64 first = 0;
        qint64 last = 0;
        friend bool operator==(const Block &, const Block &) = default;
    };

    constexpr SongNumbers(int first, int last, int blockStart, int blockSize)
        : m_first(first), m_last(last), m_blockStart(blockStart), m_blockSize(blockSize)
    {}

    // 101, 199, 100, 100; a library stores it as empty text.
    [[nodiscard]] static constexpr SongNumbers standard() { return {101, 199, 100, 100}; }

    // The four numbers separated by "," (blanks around each allowed); none unless they make a valid layout.
    // Empty text is none.
    [[nodiscard]] static std::optional<SongNumbers> parse(const QString &text);
    // The same from the four numbers themselves: none unless they make a valid layout.
    [[nodiscard]] static std::optional<SongNumbers> of(qint64 first, qint64 last, qint64 blockStart, qint64 blockSize);

    [[nodiscard]] int first() const { return m_first; }
    [[nodiscard]] int last() const { return m_last; }
    [[nodiscard]] int blockStart() const { return m_blockStart; }
    [[nodiscard]] int blockSize() const { return m_blockSize; }

    [[nodiscard]] bool isValid() const;
    // "101,199,100,100".
    [[nodiscard]] QString text() const;
    [[nodiscard]] bool isStandard() const { return *this == standard(); }

    // How many songs fit.
    [[nodiscard]] qint64 count() const;
    // The capacity shown to the user: one less than the slots between first and last.
    [[nodiscard]] qint64 mostSongs() const;
    [[nodiscard]] qint64 slot(qint64 n) const;
    [[nodiscard]] Block block(qint64 n) const;
    [[nodiscard]] qint64 main(qint64 n) const;
    // The song whose block holds the number x, 0 for none.
    [[nodiscard]] qint64 numberInBlock(qint64 x) const;
    [[nodiscard]] bool canUse(qint64 n) const;
    [[nodiscard]] QString summary() const;

    // The command with an "Off Page <old first> Thru <old last>" range moved to this layout's first and last;
    // any other command comes back unchanged.
    [[nodiscard]] QString pageRange(const QString &command, const SongNumbers &old) const;

    friend bool operator==(const SongNumbers &, const SongNumbers &) = default;
    friend size_t qHash(const SongNumbers &numbers, size_t seed = 0)
    {
        return qHashMulti(seed, numbers.m_first, numbers.m_last, numbers.m_blockStart, numbers.m_blockSize);
    }

private:
    int m_first;
    int m_last;
    int m_blockStart;
    int m_blockSize;
};
