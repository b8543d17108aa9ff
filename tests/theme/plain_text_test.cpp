/*
 * Checks that controls show the text they are given literally, and that labels which keep their
 * heights give new ones once something changes. The first part runs one set of awkward strings
 * through a table of controls, each with a function to build it and one to read its text back. The
 * rest measures heights: body text against a fixed line height, then a used label against a
 * reference put through the same changes. The heights are asked for before each change, because
 * only a label that has already answered can give a stale answer.
 */
#include "support/named_rows.h"
#include "theme/ui/app_dialog.h"
#include "theme/ui/body_text.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/fonts.h"
#include "theme/ui/mac_menu.h"
#include "theme/ui/pill.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Text from the desk, a file or the user reaches every control that shows text; markup must show as typed and
// "&" must stay an "&". Each case makes the control and answers the text it shows and the width it takes.
struct TextCase {
    // Used as the test name's suffix, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char *name;
    // Returns a widget without a parent, owned by the test.
    std::function<std::unique_ptr<QWidget>(const QString &text)> make;
    // Casts the widget to the type make built without checking it, so the two functions of a case
    // must be changed together.
    std::function<QString(QWidget *)> shown;
};

class DeskText : public ::testing::TestWithParam<TextCase> {};

// Reading the string back is not enough, since a control can hold the right text and still draw it
// as markup. The width is therefore checked as well, in the widget's own font: "<b>Intro</b>"
// taken as tags would need room for "Intro" alone.
TEST_P(DeskText, markupAndAmpersandShowAsTyped)
{
    // The strings cover tags, a lone "&", a "&J" that could be taken for a shortcut mark and an
    // entity that could shrink to a single "&".
    for (const QString &text : {QStringLiteral("<b>Intro</b> <i>x</i>"), QStringLiteral("Rock & Roll"),
                                QStringLiteral("Tom &Jerry &amp; friends")}) {
        SCOPED_TRACE(text.toStdString());
        std::unique_ptr<QWidget> widget = GetParam().make(text);
        widget->adjustSize();
        EXPECT_EQ(GetParam().shown(widget.get()), text);
        // Controls that are not QLabels have no text format to ask for and pass over this check.
        if (auto *label = qobject_cast<QLabel *>(widget.get())) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
        // Drawn as the literal characters: as wide as they are, tags and all.
        EXPECT_GE(widget->sizeHint().width(), QFontMetrics(widget->font()).horizontalAdvance(text));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Controls, DeskText,
    ::testing::Values(TextCase{"plainLabel", [](const QString &t) { return std::unique_ptr<QWidget>(plainLabel(t)); },
                               [](QWidget *w) { return static_cast<QLabel *>(w)->text(); }},
                      TextCase{"deskButton", [](const QString &t) { return std::make_unique<DeskButton>(t, [] {}); },
                               [](QWidget *w) { return static_cast<DeskButton *>(w)->label(); }},
                      TextCase{"pill", [](const QString &t) { return std::make_unique<Pill>(t); },
                               [](QWidget *w) { return static_cast<Pill *>(w)->text(); }},
                      TextCase{"menuEntry",
                               [](const QString &t) {
                                   return std::make_unique<MacMenuRow>(MacMenuItem{1, t});
                               },
                               [](QWidget *w) { return static_cast<MacMenuRow *>(w)->text(); }},
                      TextCase{"dialogBody",
                               [](const QString &t) {
                                   std::unique_ptr<QWidget> body(AppDialog::bodyText(t));
                                   body->setFixedWidth(2000); // one line
                                   return body;
                               },
                               [](QWidget *w) { return static_cast<QLabel *>(w)->text(); }},
                      TextCase{"dialogTitle",
                               [](const QString &t) {
                                   auto dialog = std::make_unique<AppDialog>(t, nullptr, QList<QWidget *>{}, 2000);
                                   // Handed on as a QWidget, as make requires; the reader below
                                   // casts it back to AppDialog for its title.
                                   return std::unique_ptr<QWidget>(std::move(dialog));
                               },
                               [](QWidget *w) { return static_cast<AppDialog *>(w)->title(); }}),
    [](const ::testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

TEST(BodyText, linesAre135PercentOfTheFontSize)
{
    QLabel *body = AppDialog::bodyText(QStringLiteral("one\ntwo\nthree"));
    // bodyText is called without a parent, so the test takes ownership here.
    std::unique_ptr<QLabel> owner(body);
    // One line is 14 * 1.35 = 18.9, rounded to 19, so three lines take 57. Rounding is done for
    // each line, not for the sum.
    EXPECT_EQ(body->heightForWidth(400), 3 * qRound(14 * 1.35));
    EXPECT_EQ(body->font().pixelSize(), 14);
    // Long text wraps at the width rather than running past it.
    body->setText(QStringLiteral("The desk's running order has fourteen songs and the show has fifteen entries."));
    EXPECT_GT(body->heightForWidth(200), body->heightForWidth(2000));
}

// Body text keeps the heights it gave for a width as well; a new text, font or margin gives new ones.
TEST(BodyText, keptHeightsFollowTheTextTheFontAndTheMargins)
{
    const QString longer =
        QStringLiteral("The desk's running order has fourteen songs and the show has fifteen entries in it.");
    // Starts with a short text and is asked at every width first, so it holds heights that the
    // longer text makes wrong.
    BodyText kept(QStringLiteral("Short."));
    const std::array widths{120, 200, 340};
    for (const int width : widths)
        (void)kept.heightForWidth(width);
    BodyText fresh(longer);
    // The step's name goes into the failure message, as the same widths are compared after every
    // change.
    const auto same = [&](const char *step) {
        for (const int width : widths)
            EXPECT_EQ(kept.heightForWidth(width), fresh.heightForWidth(width)) << step << " at " << width;
    };
    // Only this label needs the new text, the other having been made with it. The changes pile up
    // from here: the font is compared with the longer text in place, and the margins with both.
    kept.setText(longer);
    same("text");
    kept.setFont(uiFont(20));
    fresh.setFont(uiFont(20));
    same("font");
    // Takes 60 from the width and adds 4 to the height, so at 200 the text wraps within 140.
    kept.setContentsMargins(0, 4, 60, 0);
    fresh.setContentsMargins(0, 4, 60, 0);
    same("margins");
}

// A label keeps the heights it gave for a width, as layouts ask for them again and again; whatever changes the
// shape of its text gives new ones, the same as a label that never kept any.
struct ShapeChange {
    const char *name;
    // Applied to both labels, so it may depend only on the label it is given, as longerText does
    // by adding to the current text.
    std::function<void(QLabel &)> change;
};

class PlainLabelHeights : public ::testing::TestWithParam<ShapeChange> {};

TEST_P(PlainLabelHeights, followWhatChanged)
{
    const QString text = QStringLiteral("Asks the desk to run SendOSC 2 back to this app, and the Bandwing plugin for "
                                        "its song list.");
    std::unique_ptr<QLabel> kept(plainLabel(text, uiFont(12)));
    // A stock QLabel as the reference. It gets no colour, since only heights are compared.
    QLabel fresh;
    fresh.setTextFormat(Qt::PlainText);
    fresh.setText(text);
    fresh.setFont(uiFont(12));
    kept->setWordWrap(true);
    fresh.setWordWrap(true);
    const std::array widths{120, 200, 340};
    std::vector<int> before;
    for (const int width : widths) {
        before.push_back(kept->heightForWidth(width));
        // The labels must agree before the change, or a difference afterwards would say nothing
        // about it; a mismatch ends the test here.
        ASSERT_EQ(before.back(), fresh.heightForWidth(width));
    }

    GetParam().change(*kept);
    GetParam().change(fresh);
    std::vector<int> after;
    for (const int width : widths) {
        SCOPED_TRACE(width);
        after.push_back(kept->heightForWidth(width));
        EXPECT_EQ(after.back(), fresh.heightForWidth(width));
    }
    EXPECT_NE(after, before); // the change moved some height
}

// Each change must move at least one of the heights at 120, 200 and 340, or the last check of the
// test fails, so the values are large on purpose. A margin of 12 takes 24 from the width and adds
// 24 to the height. A minimum width of 300 makes 120 and 200 answer as 300 does and leaves 340 as
// it was.
INSTANTIATE_TEST_SUITE_P(
    Changes, PlainLabelHeights,
    ::testing::Values(ShapeChange{"longerText",
                                  [](QLabel &l) { l.setText(l.text() + QStringLiteral(" And once more, longer.")); }},
                      ShapeChange{"biggerFont", [](QLabel &l) { l.setFont(uiFont(17)); }},
                      ShapeChange{"margin", [](QLabel &l) { l.setMargin(12); }},
                      ShapeChange{"indent", [](QLabel &l) { l.setIndent(40); }},
                      ShapeChange{"contentsMargins", [](QLabel &l) { l.setContentsMargins(0, 10, 40, 0); }},
                      ShapeChange{"frame",
                                  [](QLabel &l) {
                                      l.setFrameStyle(QFrame::Box | QFrame::Plain);
                                      // The line is drawn on all sides, so 9 takes 18 from the
                                      // width and adds 18 to the height.
                                      l.setLineWidth(9);
                                  }},
                      ShapeChange{"unwrapped", [](QLabel &l) { l.setWordWrap(false); }},
                      ShapeChange{"minimumWidth", [](QLabel &l) { l.setMinimumWidth(300); }}),
    [](const ::testing::TestParamInfo<ShapeChange> &info) { return std::string(info.param.name); });

} // namespace
