/*
 * Compares the JSON writer with Python's json module over 400 generated documents. Each document
 * is written in both sorted forms, and all the texts go to a Python script in one file of
 * length-prefixed blocks. The script's output is read back in the same order, so document i owns
 * blocks 2i (indented) and 2i + 1 (compact). Both must match our bytes, and the compact one must
 * also read back to the generated value.
 */
#include "base/json.h"
#include "support/json_same_value.h"
#include "support/test_helpers.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// Random documents from a fixed seed. Reals stay where Python writes fixed notation too (1e-4 up to below 1e16),
// keys hold no character from U+E000 up (Python sorts by code point, which only there differs from UTF-16 order),
// and no text holds a lone surrogate (Python cannot write one as UTF-8).
class CorpusMaker final {
public:
    // One document in ten is a single value, three are arrays and six are objects. Starting value
    // at depth 3 leaves room for little nesting below it.
    JsonValue document()
    {
        switch (below(10)) {
        case 0: return value(3);
        case 1:
        case 2:
        case 3: return array(0);
        default: return object(0);
        }
    }

private:
    // Gives 0 up to bound - 1; the bound must not be zero.
    quint64 below(quint64 bound) { return m_random() % bound; }

    // The length counts rounds, not characters: a round may add a surrogate pair, and one in three
    // adds a letter as well. Keys draw from five kinds instead of six, which leaves out the last,
    // the characters from U+E000 up.
    QString text(bool forKey)
    {
        QString result;
        const quint64 length = below(4) == 0 ? below(40) : below(8);
        for (quint64 i = 0; i < length; ++i) {
            switch (below(forKey ? 5 : 6)) {
            case 0: result.append(QChar(char16_t(below(0x20)))); break; // control characters
            // The literal holds seven characters, so the index 0 to 6 never reaches its closing
            // NUL.
            case 1: result.append(QLatin1Char("\"\\/\x7f ab"[below(7)])); break;
            case 2: result.append(QChar(char16_t(0x80 + below(0x800 - 0x80)))); break;
            case 3: result.append(QChar(char16_t(0x800 + below(0xd800 - 0x800)))); break;
            case 4: result.append(QChar::fromUcs4(char32_t(0x10000 + below(0x110000 - 0x10000)))); break;
            default: result.append(QChar(char16_t(0xe000 + below(0x10000 - 0xe000)))); break;
            }
            if (below(3) == 0)
                result.append(QLatin1Char(char('a' + below(26))));
        }
        return result;
    }

    // Draws again until the magnitude is zero or within the range both writers put in fixed
    // notation. The sign is applied to zero too, so -0.0 occurs.
    double real()
    {
        const double sign = below(2) == 0 ? 1.0 : -1.0;
        for (;;) {
            double magnitude = 0;
            switch (below(4)) {
            case 0: magnitude = double(below(100'000)); break; // whole, "90.0"
            // Can come out too small, as 1 / 10^7 does, and is then drawn again.
            case 1: magnitude = double(below(10'000'000)) / std::pow(10.0, double(below(8))); break;
            case 2: // every bit of the mantissa in use, so the shortest form has up to 17 digits
                // 52 random bits make a factor from 1 up to below 2, and the exponent runs from
                // -13 to 52. The result lies between 2^-13, about 1.22e-4, and 2^53, about
                // 9.007e15, so it always passes the range test below.
                magnitude = std::ldexp(1.0 + double(m_random() >> 12) / double(1ull << 52), int(below(66)) - 13);
                break;
            default: magnitude = double(m_random() >> 11); break; // up to 2^53, wide whole numbers
            }
            if (magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16))
                return sign * magnitude;
        }
    }

    qint64 integer()
    {
        switch (below(3)) {
        case 0: return qint64(below(2001)) - 1000;
        case 1: return qint64(m_random());
        default:
            // Stays within two of either limit of a 64-bit integer.
            return below(2) == 0 ? std::numeric_limits<qint64>::max() - qint64(below(3))
                                 : std::numeric_limits<qint64>::min() + qint64(below(3));
        }
    }

    JsonValue value(int depth)
    {
        // From depth 4 on only the six scalar choices remain, which is what ends the recursion.
        switch (below(depth < 4 ? 9 : 6)) {
        case 0: return nullptr;
        case 1: return below(2) == 0;
        case 2: return integer();
        case 3: return real();
        case 4:
        case 5: return text(false);
        case 6:
        case 7: return object(depth + 1);
        default: return array(depth + 1);
        }
    }

    JsonValue array(int depth)
    {
        JsonValue::Array elements;
        const quint64 count = below(6);
        for (quint64 i = 0; i < count; ++i)
            elements.push_back(value(depth));
        return elements;
    }

    JsonValue object(int depth)
    {
        JsonObject members;
        const quint64 count = below(7);
        // A name drawn twice replaces the earlier value, so an object can end up with fewer
        // members than the count.
        for (quint64 i = 0; i < count; ++i)
            members.insert(text(true), value(depth));
        return members;
    }

    std::mt19937_64 m_random{20261215};
};

// The size goes first because the indented form contains line breaks of its own, so no separator
// could mark the end. The text {} becomes "2", a line break, then {}.
void appendBlock(QByteArray &out, const QByteArray &block)
{
    out.append(QByteArray::number(block.size()));
    out.append('\n');
    out.append(block);
}

// Undoes appendBlock. In "2\n{}3\n[1]" the first header ends at byte 1, its block covers bytes 2
// and 3, and the next header starts at 4. Cut-off data gives a short last block or too few blocks,
// which the test's comparisons catch.
std::vector<QByteArray> readBlocks(const QByteArray &data)
{
    std::vector<QByteArray> blocks;
    qsizetype at = 0;
    while (at < data.size()) {
        const qsizetype lineEnd = data.indexOf('\n', at);
        if (lineEnd < 0)
            break;
        const qsizetype size = data.mid(at, lineEnd - at).toLongLong();
        blocks.push_back(data.mid(lineEnd + 1, size));
        at = lineEnd + 1 + size;
    }
    return blocks;
}

} // namespace

// Python's json module, given our sorted forms, parses them to the same value and writes them again byte for byte.
TEST(JsonDifferential, pythonWritesOurSortedFormsTheSame)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";

    CorpusMaker maker;
    std::vector<JsonValue> documents;
    QByteArray input;
    for (int i = 0; i < 400; ++i) {
        documents.push_back(maker.document());
        appendBlock(input, writeJson(documents.back(), JsonFormat::LibraryFile));
        appendBlock(input, writeJson(documents.back(), JsonFormat::CompactSorted));
    }

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString inputPath = folder.filePath(QStringLiteral("written"));
    const QString outputPath = folder.filePath(QStringLiteral("rewritten"));
    QFile inputFile(inputPath);
    ASSERT_TRUE(inputFile.open(QIODevice::WriteOnly));
    inputFile.write(input);
    inputFile.close();

    QProcess process;
    bool finished = false;
    QObject::connect(&process, &QProcess::finished, [&finished] { finished = true; });
    // A process that fails to start never sends finished, so without this the wait would run to
    // its time limit. After a crash finished still comes.
    QObject::connect(&process, &QProcess::errorOccurred, [&finished](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finished = true;
    });
    process.start(python, {QStringLiteral(BANDWING_TEST_DATA "/../base/json_differential.py"), inputPath, outputPath});
    ASSERT_TRUE(pumpUntil([&finished] { return finished; }));
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    QFile outputFile(outputPath);
    ASSERT_TRUE(outputFile.open(QIODevice::ReadOnly));
    const std::vector<QByteArray> rewritten = readBlocks(outputFile.readAll());
    // Checked before the loop, which indexes two blocks for each document.
    ASSERT_EQ(rewritten.size(), documents.size() * 2);
    for (size_t i = 0; i < documents.size(); ++i) {
        const QByteArray &indented = rewritten[2 * i];
        const QByteArray &compact = rewritten[2 * i + 1];
        ASSERT_EQ(indented, writeJson(documents[i], JsonFormat::LibraryFile)) << "document " << i;
        ASSERT_EQ(compact, writeJson(documents[i], JsonFormat::CompactSorted)) << "document " << i;
        const JsonReadResult read = readJson(compact);
        ASSERT_TRUE(read.value) << read.problem.toStdString();
        // Compared without regard to member order, since the sorted text has lost the order of
        // insertion.
        EXPECT_TRUE(jsonSameValue(*read.value, documents[i])) << "document " << i;
    }
}
