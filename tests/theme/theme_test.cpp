#include "theme/ui/app_theme.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include "support/named_rows.h"
#include "support/screens.h"
#include "support/test_helpers.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRawFont>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

TEST(Theme, tooltipsWaitForTheRestingPointer)
{
    useAppTheme();
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 600);
    QWidget widget;
    EXPECT_EQ(widget.style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, &widget), 600);
}

// The clear button of a text field is the style's own drawing: no icon theme is searched for it, which on a
// desktop took a tenth of the start, and whatever theme the desktop has, the button looks the same.
TEST(Theme, theClearButtonIsDrawnNotLookedUpInTheIconTheme)
{
    useAppTheme();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("stage/16x16/actions"));
    QFile index(dir.filePath(QStringLiteral("stage/index.theme")));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=stage\nDirectories=16x16/actions\n\n[16x16/actions]\nSize=16\n");
    index.close();
    QPixmap red(16, 16);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.filePath(QStringLiteral("stage/16x16/actions/edit-clear.png"))));
    const QStringList paths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    QIcon::setThemeSearchPaths({dir.path()});
    QIcon::setThemeName(QStringLiteral("stage"));
    ASSERT_TRUE(QIcon::hasThemeIcon(QStringLiteral("edit-clear")));

    const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_LineEditClearButton);
    QIcon::setThemeName(theme);
    QIcon::setThemeSearchPaths(paths);
    ASSERT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.name().isEmpty()) << qPrintable(icon.name());
    EXPECT_NE(icon.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
}

TEST(Theme, paletteGivesTheRolesTheirColours)
{
    const QPalette palette = appTheme().palette;
    EXPECT_EQ(palette.color(QPalette::Window), QColor(Palette::pageBackground));
    EXPECT_EQ(palette.color(QPalette::WindowText), QColor(Palette::text));
    EXPECT_EQ(palette.color(QPalette::Base), QColor(Palette::deepBackground));
    EXPECT_EQ(palette.color(QPalette::Highlight), QColor(Palette::amber));
    EXPECT_EQ(palette.color(QPalette::HighlightedText), QColor(Palette::black));
    EXPECT_EQ(Palette::css(Palette::amber), QStringLiteral("#ffb020"));
}

// The fonts fall back to the DejaVu families, so every machine that runs the tests draws the same text.
TEST(Theme, fontsResolveToTheirFamiliesAtPixelSizes)
{
    const QFontInfo ui(uiFont(14));
    EXPECT_TRUE(ui.family() == QStringLiteral("Segoe UI") || ui.family() == QStringLiteral("DejaVu Sans"))
        << ui.family().toStdString();
    EXPECT_EQ(ui.pixelSize(), 14);

    const TextStyle style = mono(13, QColor(Palette::greyText), QFont::Bold);
    const QFontInfo fixed(style.font);
    EXPECT_TRUE(fixed.family() == QStringLiteral("Cascadia Mono")
                || fixed.family() == QStringLiteral("DejaVu Sans Mono"))
        << fixed.family().toStdString();
    EXPECT_TRUE(fixed.fixedPitch());
    EXPECT_EQ(fixed.pixelSize(), 13);
    EXPECT_TRUE(fixed.bold());
}

// A font asks for the one family it is drawn in. A family asked for first and not installed (Segoe UI on Linux) had
// font matching look up what stands in for it before the family that is installed was tried.
TEST(Theme, fontsAskOnlyForTheFamilyTheyAreDrawnIn)
{
    for (const QFont &font : {uiFont(14), uiFont(22, QFont::Bold), mono(12).font}) {
        SCOPED_TRACE(font.families().join(u',').toStdString());
        EXPECT_EQ(font.families(), QStringList{QFontInfo(font).family()});
    }
}

// Font matching's choice among the weights a family has: the wanted one when it is there, else for 400-500 up to
// 500 and then lighter, below 400 lighter first, above 500 heavier first.
TEST(Theme, aWeightTheFacesLackIsDrawnInTheOneFontMatchingPicks)
{
    const QList<int> dejaVu{200, 400, 700};
    const QList<int> segoe{300, 350, 400, 600, 700, 900};
    const struct {
        int wanted;
        QList<int> offered;
        int drawn;
    } cases[] = {
        {400, dejaVu, 400}, {700, dejaVu, 700},          {500, dejaVu, 400}, {600, dejaVu, 700},
        {800, dejaVu, 700}, {900, dejaVu, 700},          {300, dejaVu, 200}, {100, dejaVu, 200},
        {500, segoe, 400},  {450, segoe, 400},           {600, segoe, 600},  {800, segoe, 900},
        {250, segoe, 300},  {450, {480, 500, 520}, 480}, {700, {100}, 100},  {600, {}, 600},
    };
    for (const auto &c : cases)
        EXPECT_EQ(drawnWeight(c.wanted, c.offered), c.drawn) << c.wanted << " of " << c.offered.size() << " weights";
}

// Weights drawn in one face are one font, loaded and measured once: asked for a weight its faces lack, a font asks
// for the face's own.
TEST(Theme, weightsDrawnInOneFaceAreOneFont)
{
    const QList<QFont::Weight> weights{QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold, QFont::ExtraBold};
    const std::function<QFont(QFont::Weight)> families[] = {
        [](QFont::Weight weight) { return uiFont(13, weight); },
        [](QFont::Weight weight) { return mono(13, std::nullopt, weight).font; },
    };
    for (const auto &font : families) {
        for (const QFont::Weight one : weights) {
            for (const QFont::Weight other : weights) {
                const QRawFont a = QRawFont::fromFont(font(one));
                const QRawFont b = QRawFont::fromFont(font(other));
                ASSERT_TRUE(a.isValid() && b.isValid());
                if (a.styleName() == b.styleName()) {
                    EXPECT_TRUE(a == b) << a.familyName().toStdString() << " " << one << " and " << other
                                        << " are both drawn in " << a.styleName().toStdString();
                }
            }
        }
    }
}

TEST(Theme, aTextStyleWithoutColourKeepsTheSurroundingOne)
{
    QWidget parent;
    QPalette palette = parent.palette();
    palette.setColor(QPalette::WindowText, QColor(Palette::red));
    parent.setPalette(palette);
    auto *plain = new QLabel(&parent);
    auto *grey = new QLabel(&parent);
    mono(12).applyTo(plain);
    mono(12, QColor(Palette::greyText)).applyTo(grey);
    EXPECT_EQ(plain->palette().color(QPalette::WindowText), QColor(Palette::red));
    EXPECT_EQ(grey->palette().color(QPalette::WindowText), QColor(Palette::greyText));
}

} // namespace

namespace {

// A text field focused in a window, typed into as the operator does, with the cursor moved back some steps.
struct CursorCase {
    const char *name;
    std::function<QWidget *(QWidget *parent)> make;
    QString typed;
    int stepsBack = 0;
    qreal scale = 1.0; // 2: a high-density screen
    int deleted = 0;   // Backspaces after the steps back
};

class TextCursor : public ::testing::TestWithParam<CursorCase> {};

TEST_P(TextCursor, standsWhereTypingGoes)
{
    useAppTheme();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QWidget *field = GetParam().make(&window);
    layout->addWidget(field);
    window.resize(300, 160);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return window.isActiveWindow(); }));
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return field->hasFocus(); }));
    // Each key reaches the screen before the next, as the operator's do.
    QWidget *painted =
        qobject_cast<QAbstractScrollArea *>(field) ? qobject_cast<QAbstractScrollArea *>(field)->viewport() : field;
    const auto key = [field, painted](auto... what) {
        QTest::keyClick(field, what...);
        settlePaints(painted, 20);
    };
    for (const QChar c : GetParam().typed)
        key(c.toLatin1());
    for (int i = 0; i < GetParam().stepsBack; ++i)
        key(Qt::Key_Left);
    for (int i = 0; i < GetParam().deleted; ++i)
        key(Qt::Key_Backspace);
    const std::optional<QString> problem = textCursorProblem(field, GetParam().scale);
    EXPECT_FALSE(problem.has_value()) << problem.value_or(QString()).toStdString();
    // What the repaints left on the screen: one cursor, also where the text scrolled under it.
    const std::optional<QString> shown = shownTextCursorProblem(field);
    EXPECT_FALSE(shown.has_value()) << shown.value_or(QString()).toStdString();
}

// A field narrower than what is typed, so its text scrolls with every letter at the end, as the Show page's name
// and venue and the toolbar search do.
QWidget *narrowLineEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setFixedWidth(140);
    return edit;
}

QWidget *narrowLargeLineEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setFont(uiFont(26, QFont::Bold));
    edit->setFixedWidth(200);
    return edit;
}

QWidget *lineEdit(QWidget *parent)
{
    return new QLineEdit(parent);
}

QWidget *largeLineEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setFont(uiFont(26, QFont::Bold)); // as a page's title field
    return edit;
}

QWidget *multiLine(QWidget *parent)
{
    return new QPlainTextEdit(parent);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, TextCursor,
    ::testing::Values(CursorCase{"lineEditAtTheEndOfAWord", lineEdit, QStringLiteral("fi")},
                      CursorCase{"lineEditAfterTheFirstDigit", lineEdit, QStringLiteral("157"), 2},
                      CursorCase{"lineEditAtTheEndOfAWordAt2x", lineEdit, QStringLiteral("fi"), 0, 2.0},
                      CursorCase{"lineEditAfterTheFirstDigitAt2x", lineEdit, QStringLiteral("157"), 2, 2.0},
                      CursorCase{"largeLineEditMidWord", largeLineEdit, QStringLiteral("Harbour"), 3},
                      CursorCase{"multiLineAtTheEnd", multiLine, QStringLiteral("fi")},
                      CursorCase{"multiLineAfterTheFirstDigitAt2x", multiLine, QStringLiteral("157"), 2, 2.0},
                      CursorCase{"scrollingLineEditTypedAtTheEnd", narrowLineEdit,
                                 QStringLiteral("The Harbour Hall, Late Show")},
                      CursorCase{"scrollingLineEditDeletedAtTheEnd", narrowLineEdit,
                                 QStringLiteral("The Harbour Hall, Late Show"), 0, 1.0, 3},
                      CursorCase{"scrollingLargeLineEditTypedAtTheEnd", narrowLargeLineEdit,
                                 QStringLiteral("Summer Tour Opening Night")},
                      CursorCase{"scrollingLargeLineEditDeletedAtTheEndAt2x", narrowLargeLineEdit,
                                 QStringLiteral("Summer Tour Opening Night"), 0, 2.0, 4}),
    [](const ::testing::TestParamInfo<CursorCase> &info) { return std::string(info.param.name); });

} // namespace

namespace {

// Two one-line fields in an active window, the first narrow enough that a long text does not fit.
class FieldStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        useAppTheme();
        auto *layout = new QVBoxLayout(&window);
        first = new QLineEdit(&window);
        first->setFixedWidth(140);
        second = new QLineEdit(&window);
        second->setFixedWidth(140);
        layout->addWidget(first);
        layout->addWidget(second);
        window.resize(300, 120);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(pumpUntil([&] { return window.isActiveWindow(); }));
    }

    // The position shown at the field's left edge, as painted.
    int positionAtLeft(QLineEdit *field)
    {
        (void)field->grab();
        return field->cursorPositionAt(QPoint(field->contentsRect().left() + 10, field->height() / 2));
    }

    QWidget window;
    QLineEdit *first = nullptr;
    QLineEdit *second = nullptr;
};

const QString longName = QStringLiteral("Open Air - Main Stage Saturday Night");

TEST_F(FieldStart, aFieldLeftAfterTypingShowsTheStartOfItsText)
{
    QTest::mouseClick(first, Qt::LeftButton);
    QTest::keyClicks(first, longName);
    EXPECT_GT(positionAtLeft(first), 5) << "the end shows while typing";
    QTest::mouseClick(second, Qt::LeftButton);
    ASSERT_TRUE(second->hasFocus());
    EXPECT_LE(positionAtLeft(first), 1);
    EXPECT_EQ(first->text(), longName);
}

TEST_F(FieldStart, aLongTextSetOnAFieldNotTypedInShowsItsStart)
{
    QTest::mouseClick(second, Qt::LeftButton);
    first->setText(longName);
    EXPECT_LE(positionAtLeft(first), 1);
    // The field typed in keeps the end in view, where typing goes.
    second->setText(longName);
    EXPECT_GT(positionAtLeft(second), 5);
}

TEST_F(FieldStart, focusGivenBackByTheProgramTypesWhereTypingStopped)
{
    QTest::mouseClick(first, Qt::LeftButton);
    QTest::keyClicks(first, QStringLiteral("Harbour"));
    QTest::keyClick(first, Qt::Key_Left);
    QTest::mouseClick(second, Qt::LeftButton);
    (void)first->grab();
    first->setFocus();
    ASSERT_TRUE(first->hasFocus());
    QTest::keyClicks(first, QStringLiteral("s"));
    EXPECT_EQ(first->text(), QStringLiteral("Harbousr"));
}

} // namespace
