#pragma once

#include <array>
#include <optional>
#include <utility>

// The heights a wrapping text last gave for a few widths. The layouts above it ask for the same widths many times
// while a window is laid out, and each answer lays the whole text out again; the owner clears them whenever
// anything the height depends on changes.
class KeptHeights {
public:
    [[nodiscard]] std::optional<int> at(int width) const
    {
        for (int i = 0; i < m_count; ++i) {
            if (m_heights[std::size_t(i)].first == width)
                return m_heights[std::size_t(i)].second;
        }
        return std::nullopt;
    }

    void keep(int width, int height)
    {
        m_heights[std::size_t(m_next)] = {width, height};
        m_next = (m_next + 1) % int(m_heights.size());
        if (m_count < int(m_heights.size()))
            ++m_count;
    }

    void clear()
    {
        m_count = 0;
        m_next = 0;
    }

private:
    std::array<std::pair<int, int>, 4> m_heights{};
    int m_count = 0;
    int m_next = 0;
};
