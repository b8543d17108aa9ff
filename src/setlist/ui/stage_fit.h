#pragma once

#include <QFont>
#include <QString>

// What the Show Mode stage holds at one fitting: NOW's and NEXT's texts and the heights of what keeps its size.
struct StageContent {
    int across = 1;         // the width names and notes wrap at
    int room = 0;           // the stage's height
    qreal widthScale = 1.0; // the names' size the stage's width allows
    QString nowName;
    QString nextName;
    QString nowNotes;
    QString nextNotes;
    QFont nowNotesFont;
    QFont nextNotesFont;
    int nowCaption = 0;  // NOW's caption
    int nextCaption = 0; // NEXT's caption, or the button beside it where that is taller
    int nowFacts = 0;    // the facts' height; 0: none
    int nextFacts = 0;
};

// How the stage shows NOW and NEXT: which parts show, their lines and the names' sizes.
struct StageFit {
    // The space between a caption and its name and between the lines under it, and what separates NOW from NEXT.
    static constexpr int blockSpacing = 6;
    static constexpr int betweenBlocks = 12;
    // Names never shrink below this much of their size.
    static constexpr qreal leastScale = 0.6;

    bool now = true;
    bool nowFacts = true;
    bool nextFacts = true;
    int spacing = blockSpacing;
    int between = betweenBlocks;
    int nowLines = 2;
    int nextLines = 0; // lines of NEXT's name; 0: as many as it takes
    int nowNotes = 0;  // lines of the notes shown; 0: all of them
    int nextNotes = 0;
    qreal scale = 1.0;     // NOW's name
    qreal nextScale = 1.0; // NEXT's name

    [[nodiscard]] static StageFit of(const StageContent &content);
    [[nodiscard]] static QFont nowNameFont(qreal scale);
    [[nodiscard]] static QFont nextNameFont(qreal scale);
    // The names' size at a stage this wide.
    [[nodiscard]] static qreal widthScaleOf(int stageWidth);
};
