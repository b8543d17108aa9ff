/*
 * Checks a button's state, its painted colours and its size through synthetic pointer events and
 * off-screen images. State is read from the button itself, while opacity and the focus ring are
 * judged by pixels. Having an action is what makes a button live: an empty one disables it, and a
 * live one runs its action on release, not on press. The focus ring is painted without any widget,
 * once for each kind of button.
 */
#include "theme/ui/contrast.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/palette.h"

#include "support/named_rows.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class DeskButtonTest : public ::testing::Test {
protected:
    DeskButton *addButton(const QString &label, DeskButton::Action action, ButtonKind kind = ButtonKind::neutral)
    {
        auto *button = new DeskButton(label, std::move(action), kind);
        layout->addWidget(button);
        return button;
    }
    void show()
    {
        window.resize(400, 300);
        window.show();
        QApplication::processEvents();
    }
    // Sends the enter event straight to the button, so the hover does not depend on where the real
    // pointer is.
    static void hover(DeskButton *button)
    {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(button, &enter);
    }
    // The colour painted at the button's left middle, inside its corners, over black.
    static QColor paintedFill(DeskButton *button)
    {
        QImage image(button->size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        // Leaves out the window background flag, so what is see-through in the button shows the
        // black filled in above.
        button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(4, button->height() / 2);
    }

    QWidget window;
    // Must stay below the window: members are built in the order they are declared, and the layout
    // is given the window's address.
    QVBoxLayout *layout = new QVBoxLayout(&window);
};

TEST_F(DeskButtonTest, withoutActionItIsDrawnFaintAndIgnoresThePointer)
{
    DeskButton *idle = addButton(QStringLiteral("Delete show"), {}, ButtonKind::destructive);
    DeskButton *live = addButton(
        QStringLiteral("Delete show"), [] {}, ButtonKind::destructive);
    show();
    EXPECT_FALSE(idle->isEnabled());
    EXPECT_EQ(idle->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(live->cursor().shape(), Qt::PointingHandCursor);

    const QColor faint = paintedFill(idle);
    // Over black, an opacity of 0.35 simply scales each channel: red 255 gives about 89 and green
    // 0x4D, which is 77, gives about 27. The tolerance of 2 covers rounding.
    EXPECT_NEAR(faint.red(), 0.35 * 255, 2);
    EXPECT_NEAR(faint.green(), 0.35 * 0x4D, 2);
    EXPECT_EQ(paintedFill(live), QColor(Palette::red));

    hover(idle);
    QTest::mousePress(idle, Qt::LeftButton);
    EXPECT_FALSE(idle->isPressed());
    // The reported fill stays the full red, because the faintness comes in only when the button is
    // painted.
    EXPECT_EQ(idle->shownFill(), QColor(Palette::red));
    QTest::mouseRelease(idle, Qt::LeftButton);
    EXPECT_EQ(paintedFill(idle), faint);
}

TEST_F(DeskButtonTest, hoverAndPressLightenTheFillAndATapRunsTheAction)
{
    int runs = 0;
    DeskButton *button = addButton(QStringLiteral("Save"), [&runs] { ++runs; });
    show();
    const QColor fill(Palette::neutralFill);
    EXPECT_EQ(button->shownFill(), fill);

    hover(button);
    EXPECT_TRUE(button->isHovered());
    EXPECT_EQ(button->shownFill(), DeskButton::blendWhite(fill, 0.08));

    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_TRUE(button->isPressed());
    EXPECT_EQ(button->shownFill(), DeskButton::blendWhite(fill, 0.22));
    // A press alone runs nothing, which leaves room to move off the button and call it off.
    EXPECT_EQ(runs, 0);

    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_FALSE(button->isPressed());
    EXPECT_EQ(runs, 1);
}

TEST_F(DeskButtonTest, whiteBlendsOverTheFill)
{
    EXPECT_EQ(DeskButton::blendWhite(QColor(0, 0, 0), 0.22), QColor(56, 56, 56));
    EXPECT_EQ(DeskButton::blendWhite(QColor(0xFF, 0xB0, 0x20), 0.08), QColor(255, 182, 50));
    EXPECT_EQ(DeskButton::blendWhite(QColor(10, 20, 30), 0.0), QColor(10, 20, 30));
}

TEST_F(DeskButtonTest, pressMovedOffBeforeReleaseRunsNothing)
{
    int runs = 0;
    DeskButton *button = addButton(QStringLiteral("Send to desk"), [&runs] { ++runs; });
    show();
    QTest::mousePress(button, Qt::LeftButton);
    ASSERT_TRUE(button->isPressed());
    // In the button's own coordinates, 40 pixels beyond its right and bottom edges.
    const QPoint away(button->width() + 40, button->height() + 40);
    QTest::mouseMove(button, away);
    EXPECT_FALSE(button->isPressed());
    // Rules out just the pressed look; whether the fill is then the plain or the hovered one is
    // left open.
    EXPECT_NE(button->shownFill(), DeskButton::blendWhite(QColor(Palette::neutralFill), 0.22));
    QTest::mouseRelease(button, Qt::LeftButton, {}, away);
    EXPECT_EQ(runs, 0);
}

TEST_F(DeskButtonTest, labelIsShownAsGivenWithoutMnemonic)
{
    int runs = 0;
    DeskButton *button = addButton(QStringLiteral("Tom &Jerry"), [&runs] { ++runs; });
    show();
    EXPECT_EQ(button->label(), QStringLiteral("Tom &Jerry"));
    // Alt+J would click the button if "&J" had been taken as a mnemonic.
    QTest::keyClick(&window, Qt::Key_J, Qt::AltModifier);
    EXPECT_EQ(runs, 0);
    // The whole label fits, "&" included.
    EXPECT_GE(button->width(), QFontMetrics(button->font()).horizontalAdvance(QStringLiteral("Tom &Jerry")));
}

TEST_F(DeskButtonTest, settingTheActionEnablesAndClearingItDisables)
{
    int runs = 0;
    DeskButton *button = addButton(QStringLiteral("Link"), {}, ButtonKind::primary);
    show();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(runs, 0);
    button->setAction([&runs] { ++runs; });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    // An empty action takes the button back to its idle state, so the next click leaves the count
    // at 1.
    button->setAction({});
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(DeskButtonTest, atLeast36PixelsHighAndAsWideAsItsLabel)
{
    DeskButton *small = addButton(QStringLiteral("OK"), [] {});
    // A small font and a short label keep the natural size low, so the minimum height is what is
    // tested.
    small->setFontSize(11);
    DeskButton *wide = addButton(QStringLiteral("Keep the app's for all"), [] {});
    show();
    EXPECT_GE(small->height(), 36);
    // The label needs 16 pixels free on each side: one 150 wide asks for a button of at least 182.
    EXPECT_GE(wide->width(), QFontMetrics(wide->font()).horizontalAdvance(wide->label()) + 2 * 16);
    EXPECT_TRUE(wide->font().bold());
}

TEST_F(DeskButtonTest, aButtonWithSeveralLabelsKeepsTheWidthOfTheWidest)
{
    auto *row = new QHBoxLayout;
    layout->addLayout(row);
    auto *left = new DeskButton(QStringLiteral("Import"), [] {});
    auto *changing = new DeskButton(QStringLiteral("Sync from desk"), [] {});
    // Names the labels the button will switch between, so it can keep room for the widest from the
    // start.
    changing->setLabelsShown({QStringLiteral("Sync from desk"), QStringLiteral("Syncing…")});
    // The stretch pushes both buttons to the right edge. If the changing one became narrower, its
    // left neighbour would move, which makes the neighbour's place a sensitive check.
    row->addStretch(1);
    row->addWidget(left);
    row->addWidget(changing);
    show();
    const QRect leftPlace = left->geometry();
    const int width = changing->width();
    for (const QString &label : {QStringLiteral("Syncing…"), QStringLiteral("Sync from desk")}) {
        changing->setLabel(label);
        QApplication::processEvents();
        EXPECT_EQ(left->geometry(), leftPlace) << label.toStdString();
        EXPECT_EQ(changing->width(), width) << label.toStdString();
    }
    // A label longer than all of them still shows whole.
    changing->setLabel(QStringLiteral("Sync from the desk once more"));
    // The new label may need a wider button, and the layout gives it that width only when its
    // events run.
    QApplication::processEvents();
    EXPECT_GE(changing->width(), changing->fontMetrics().horizontalAdvance(changing->label()));
}

} // namespace

namespace {

struct RingCase {
    const char *name;
    ButtonKind kind;
};

class DeskButtonFocusRing : public ::testing::TestWithParam<RingCase> {};

} // namespace

// The keyboard's focus shows on every kind of button, the amber ones included: what the ring changes of the fill
// stands out at least 3:1 from it.
TEST_P(DeskButtonFocusRing, standsOutFromTheFill)
{
    const ButtonKind kind = GetParam().kind;
    const QColor fill = DeskButton::fillOf(kind);
    const QRectF box(0, 0, 140, 36);
    // Paints the same look twice with only the ring differing. The label is empty, so no text
    // pixels get into the comparison.
    const auto painted = [&](bool ring) {
        QImage image(box.size().toSize(), QImage::Format_ARGB32);
        image.fill(QColor(Palette::pageBackground));
        QPainter painter(&image);
        DeskButton::paintLook(painter, box, {fill, DeskButton::labelColorOf(kind), 1.0, ring, true, {}, {}}, QFont(),
                              QString());
        return image;
    };
    const QImage plain = painted(false);
    const QImage focused = painted(true);
    // A ratio of 1 means no contrast at all, so a ring that changes no fill pixel leaves this
    // value and fails.
    double strongest = 1.0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            // Only where the button shows its fill: a ring lost on the fill may still tint the corners outside it.
            if (plain.pixelColor(x, y) == fill && focused.pixel(x, y) != plain.pixel(x, y))
                strongest = std::max(strongest, contrastRatio(focused.pixelColor(x, y), fill));
        }
    }
    // Judges the best single pixel that the ring changed, so softer pixels at the ring's edges do
    // not count against it.
    EXPECT_GE(strongest, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeskButtonFocusRing,
                         ::testing::Values(RingCase{"neutral", ButtonKind::neutral},
                                           RingCase{"primary", ButtonKind::primary},
                                           RingCase{"destructive", ButtonKind::destructive},
                                           RingCase{"inverted", ButtonKind::inverted}));
