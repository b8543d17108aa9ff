#include "setlist/ui/stage_fit.h"

#include "theme/ui/clamped_text.h"
#include "theme/ui/fonts.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace {

// The same spacing where the stage is short.
constexpr int tightSpacing = 2;
constexpr int tightBetweenBlocks = 4;
// Names shrink by comfortableShrink before anything gives way, and by scaleStep at a time.
constexpr qreal comfortableShrink = 0.85;
constexpr qreal scaleStep = 0.05;

} // namespace

QFont StageFit::nowNameFont(qreal scale)
{
    return uiFont(int(44 * scale), QFont::Bold);
}

QFont StageFit::nextNameFont(qreal scale)
{
    return uiFont(int(56 * scale), QFont::Black);
}

qreal StageFit::widthScaleOf(int stageWidth)
{
    return std::clamp(stageWidth / 500.0, leastScale, 1.0);
}

// What the operator reads before and during GO stays on the stage above GO, without scrolling: NEXT's name whole,
// and NOW's and NEXT's notes, at least their first lines. Where the stage is short, what is needed least gives way
// first: the names shrink a little (to comfortableShrink of their size), NOW's facts go, then NEXT's, the names
// shrink down to leastScale (NEXT's further where that shows all of it), the room between the blocks narrows, NOW's
// name takes one line; only then are the notes cut, a line at a time from the longer one (NOW's on a tie: it was read
// whole as NEXT), each ending in an ellipsis with all of it in the tooltip. At each step the names are as large as what
// is left allows. On a page shorter than any window makes it, NOW goes where that is enough; the stage scrolls only
// where NEXT alone is too tall for it.
StageFit StageFit::of(const StageContent &content)
{
    const int across = std::max(1, content.across);
    const auto linesOf = [across](const QString &text, const QFont &font, int maxLines) {
        return int(clampedLines(text, font, across, maxLines).size());
    };
    const auto textHeight = [&](const QString &text, const QFont &font, int maxLines) {
        return std::max(1, linesOf(text, font, maxLines)) * QFontMetrics(font).lineSpacing();
    };
    const bool hasNowFacts = content.nowFacts > 0;
    const bool hasNextFacts = content.nextFacts > 0;
    const bool hasNowNotes = !content.nowNotes.isEmpty();
    const bool hasNextNotes = !content.nextNotes.isEmpty();
    const int nowNotesLines = hasNowNotes ? linesOf(content.nowNotes, content.nowNotesFont, 0) : 0;
    const int nextNotesLines = hasNextNotes ? linesOf(content.nextNotes, content.nextNotesFont, 0) : 0;
    std::map<int, qreal> nextScales;
    const auto nextScale = [&](qreal scale) {
        const auto [kept, isNew] = nextScales.try_emplace(int(std::lround(scale * 100)), scale);
        if (isNew) {
            const auto whole = [&](qreal at) { return linesOf(content.nextName, nextNameFont(at), 0) <= 2; };
            qreal at = scale;
            while (!whole(at) && at > leastScale)
                at = std::max(leastScale, at - scaleStep);
            kept->second = whole(at) ? at : scale;
        }
        return kept->second;
    };
    const auto height = [&](const StageFit &fit) {
        int h = 0;
        if (fit.now) {
            h += content.nowCaption + fit.spacing + textHeight(content.nowName, nowNameFont(fit.scale), fit.nowLines);
            if (fit.nowFacts && hasNowFacts)
                h += fit.spacing + content.nowFacts;
            if (hasNowNotes)
                h += fit.spacing + textHeight(content.nowNotes, content.nowNotesFont, fit.nowNotes);
            h += fit.spacing + fit.between;
        }
        h += content.nextCaption + fit.spacing
            + textHeight(content.nextName, nextNameFont(nextScale(fit.scale)), fit.nextLines);
        if (fit.nextFacts && hasNextFacts)
            h += fit.spacing + content.nextFacts;
        if (hasNextNotes)
            h += fit.spacing + textHeight(content.nextNotes, content.nextNotesFont, fit.nextNotes);
        return h;
    };
    StageFit fit;
    const auto fits = [&] { return height(fit) <= content.room; };
    // The names as large as they may be down to the floor, within the room.
    const auto largestNames = [&](qreal floor) {
        fit.scale = content.widthScale;
        while (!fits() && fit.scale > floor)
            fit.scale = std::max(floor, fit.scale - scaleStep);
    };
    const qreal comfortable = std::max(leastScale, content.widthScale * comfortableShrink);
    const std::function<void()> givingWay[] = {
        [&] { largestNames(comfortable); },
        [&] {
            fit.nowFacts = false;
            largestNames(comfortable);
        },
        [&] {
            fit.nextFacts = false;
            largestNames(comfortable);
        },
        [&] { largestNames(leastScale); },
        [&] {
            fit.spacing = tightSpacing;
            fit.between = tightBetweenBlocks;
            largestNames(leastScale);
        },
        [&] {
            fit.nowLines = 1;
            largestNames(leastScale);
        },
    };
    for (const auto &giveWay : givingWay) {
        giveWay();
        if (fits())
            break;
    }
    // The notes, a line at a time, down to their first lines.
    const auto shown = [](int limit, int all) { return limit > 0 ? std::min(limit, all) : all; };
    const auto cutNotes = [&] {
        while (!fits()) {
            const int now = hasNowNotes ? shown(fit.nowNotes, nowNotesLines) : 0;
            const int next = hasNextNotes ? shown(fit.nextNotes, nextNotesLines) : 0;
            if (std::max(now, next) <= 1)
                break;
            if (now >= next)
                fit.nowNotes = now - 1;
            else
                fit.nextNotes = next - 1;
        }
    };
    cutNotes();
    // A name too long for two lines at the least size takes the lines it needs where the stage has them; only
    // where it has not is it cut to two, its whole in the tooltip, and the notes get back what that leaves.
    if (!fits()) {
        fit.nextLines = 2;
        fit.nowNotes = 0;
        fit.nextNotes = 0;
        cutNotes();
    }
    // A page shorter than any window makes it: NOW goes rather than NEXT, where that is enough.
    if (!fits()) {
        fit.now = false;
        fit.now = !fits();
    }

    fit.nextScale = nextScale(fit.scale);
    return fit;
}
