#pragma once

#include "library/song_uid_draw.h"

#include <QRandomGenerator>

#include <cstddef>
#include <utility>
#include <vector>

// Gives these values over and over: a draw meets the same IDs again and again, as a source may.
class RepeatingUidSource final : public SongUidSource {
public:
    explicit RepeatingUidSource(std::vector<quint32> values) : m_values(std::move(values)) {}

    quint32 bits() override { return m_values[m_next++ % m_values.size()]; }
    // How many values it gave: none when no draw asked it.
    [[nodiscard]] std::size_t given() const { return m_next; }

private:
    std::vector<quint32> m_values;
    std::size_t m_next = 0;
};

// Uniform values of a seeded generator, so runs with different seeds draw differently and each run can be repeated.
class SeededUidSource final : public SongUidSource {
public:
    explicit SeededUidSource(quint32 seed) : m_random(seed) {}

    quint32 bits() override { return m_random.generate(); }

private:
    QRandomGenerator m_random;
};
