#include "theme/ui/app_theme.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include "support/named_rows.h"
#include "support/screens.h"
#include "support/test_helpers.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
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

// A text field of each kind, focused in a window with the cursor after its text.
struct CursorCase {
    const char *name;
    std::function<QWidget *(QWidget *parent)> make;
    std::function<QRect(QWidget *field)> cursor; // in the coordinates of the widget that paints the text
    std::function<QWidget *(QWidget *field)> painted;
};

class TextCursor : public ::testing::TestWithParam<CursorCase> {};

TEST_P(TextCursor, isAmberInAFocusedField)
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
    field->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return field->hasFocus(); }));
    const QRect cursor = GetParam().cursor(field);
    ASSERT_FALSE(cursor.isNull());
    const QImage image = GetParam().painted(field)->grab().toImage();
    const QPoint middle(cursor.left(), cursor.center().y());
    EXPECT_EQ(image.pixelColor(middle), QColor(Palette::amber)) << middle.x() << ", " << middle.y();
}

INSTANTIATE_TEST_SUITE_P(
    Fields, TextCursor,
    ::testing::Values(
        CursorCase{"lineEdit",
                   [](QWidget *parent) { return new QLineEdit(QStringLiteral("Harbour"), parent); },
                   [](QWidget *field) { return field->inputMethodQuery(Qt::ImCursorRectangle).toRect(); },
                   [](QWidget *field) { return field; }},
        CursorCase{"multiLine",
                   [](QWidget *parent) {
                       auto *edit = new QPlainTextEdit(parent);
                       edit->setPlainText(QStringLiteral("Harbour"));
                       edit->moveCursor(QTextCursor::End);
                       return edit;
                   },
                   [](QWidget *field) { return static_cast<QPlainTextEdit *>(field)->cursorRect(); },
                   [](QWidget *field) { return static_cast<QPlainTextEdit *>(field)->viewport(); }}),
    [](const ::testing::TestParamInfo<CursorCase> &info) { return std::string(info.param.name); });

} // namespace
