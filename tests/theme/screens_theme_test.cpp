/*
 * Lays the shared controls out on one sheet and hands it to checkScreen() under a picture name,
 * once by itself and once with a dialog over it. ControlsSheet builds everything in its
 * constructor, in three columns, and keeps pointers to the controls that need reaching afterwards.
 * A test shows the sheet first, then sends the events that bring a control into a state, waits for
 * the animations to end and only then checks the picture. The small helpers above the sheet make
 * captions, rows and a menu that lies on the page.
 */
#include "theme/ui/app_dialog.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/desk_menu_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/drag_label.h"
#include "theme/ui/flyout.h"
#include "theme/ui/fonts.h"
#include "theme/ui/header_wrap.h"
#include "theme/ui/mac_menu.h"
#include "theme/ui/palette.h"
#include "theme/ui/panel.h"
#include "theme/ui/pill.h"
#include "theme/ui/segmented_buttons.h"

#include "support/screens.h"
#include "support/test_helpers.h"

#include <QCheckBox>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

QLabel *caption(const QString &text)
{
    QLabel *label = plainLabel(text, uiFont(11, QFont::DemiBold), QColor(Palette::greyText));
    label->setObjectName(QStringLiteral("caption"));
    return label;
}

// The box becomes the parent of the widgets it is given and so owns them. The stretch at the end
// takes up the spare width, which keeps the widgets together at the left.
QWidget *row(const QList<QWidget *> &widgets, int spacing = 8)
{
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    layout->addStretch();
    return box;
}

// The entries of a menu as a popup draws them, laid on the page so they show in the picture.
class MenuPicture final : public QFrame {
public:
    explicit MenuPicture(const QList<MacMenuEntry> &entries)
    {
        setObjectName(QStringLiteral("menu-picture"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 4, 0, 4);
        layout->setSpacing(0);
        for (const MacMenuEntry &entry : entries)
            layout->addWidget(new MacMenuRow(entry, this));
        setFixedWidth(220);
    }
    // Rows are found by type in the order the constructor made them. Every entry gets a row,
    // headers and dividers too, so they count in the index, which must be below the number of
    // entries.
    MacMenuRow *row(int index) const { return findChildren<MacMenuRow *>()[index]; }

protected:
    // The outline is one pixel wide and centred on its path, so the rectangle is drawn in by half
    // a pixel to land on whole pixels. At the fixed width of 220 the path runs from 0.5 to 219.5
    // and covers pixel columns 0 and 219; without the inset it would straddle two columns and be
    // clipped at the edge.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(Palette::menuOutline));
        painter.setBrush(QColor(Palette::menuFill));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// Building the sheet leaves every button at rest. Hover and press come only from events a test
// sends, so the same sheet serves both pictures.
class ControlsSheet final : public QWidget {
public:
    ControlsSheet()
    {
        setObjectName(QStringLiteral("controls-sheet"));
        setAutoFillBackground(true);
        auto *grid = new QGridLayout(this);
        grid->setContentsMargins(24, 24, 24, 24);
        grid->setHorizontalSpacing(28);
        grid->setVerticalSpacing(0);

        // Column 1: buttons, pills, the drag chip and the text styles.
        auto *buttons = new QVBoxLayout;
        buttons->setSpacing(10);
        buttons->addWidget(caption(QStringLiteral("BUTTONS")));
        // Gives the buttons a callback that does nothing. The button labelled "No action" below is
        // built without one, so both cases are in the picture.
        auto noop = [] {};
        buttons->addWidget(row({new DeskButton(QStringLiteral("Cancel"), noop),
                                new DeskButton(QStringLiteral("Save"), noop, ButtonKind::primary),
                                new DeskButton(QStringLiteral("Delete show"), noop, ButtonKind::destructive)}));
        auto *inverted = new DeskButton(QStringLiteral("Link now"), noop, ButtonKind::inverted);
        auto *banner = new QFrame;
        banner->setObjectName(QStringLiteral("amber-banner"));
        // The selector names this one frame. A plain QFrame rule would also reach the label inside
        // the banner, since QLabel is itself a QFrame, and give it a background and corners of its
        // own.
        banner->setStyleSheet(QStringLiteral("QFrame#amber-banner { background: %1; border-radius: 6px; }")
                                  .arg(Palette::css(Palette::amber)));
        auto *bannerLayout = new QHBoxLayout(banner);
        bannerLayout->setContentsMargins(12, 6, 6, 6);
        bannerLayout->addWidget(
            plainLabel(QStringLiteral("Showfile not linked"), uiFont(13, QFont::DemiBold), QColor(Palette::black)));
        bannerLayout->addStretch();
        bannerLayout->addWidget(inverted);
        buttons->addWidget(banner);
        // These two are made exactly like "Normal" beside them. They differ in the picture only
        // after sharedControls has sent one an enter event and the other a mouse press.
        hovered = new DeskButton(QStringLiteral("Hovered"), noop);
        pressed = new DeskButton(QStringLiteral("Pressed"), noop);
        buttons->addWidget(row({new DeskButton(QStringLiteral("Normal"), noop), hovered, pressed,
                                new DeskButton(QStringLiteral("No action"))}));
        buttons->addWidget(row({new DeskButton(QStringLiteral("Show Mode"), noop, ButtonKind::primary, 13),
                                new DeskButton(QStringLiteral("Rock & Roll"), noop, QColor(Palette::neutralFill),
                                               QColor(Palette::text), 12),
                                new DeskButton(QStringLiteral("Update"), noop, ButtonKind::primary, 11)}));
        // Only the closed button is drawn here, so the entry list is empty and the choice is
        // ignored. The look of a menu's entries is shown by MenuPicture in the second column.
        menuButton = new DeskMenuButton(
            QStringLiteral("Sort"), [] { return QList<MacMenuEntry>{}; }, [](const QVariant &) {});
        buttons->addWidget(row({menuButton}));
        buttons->addSpacing(14);
        buttons->addWidget(caption(QStringLiteral("PILLS AND CHIPS")));
        buttons->addWidget(
            row({new Pill(QStringLiteral("App only")), new Pill(QStringLiteral("Not on desk"), QColor(Palette::amber)),
                 new Pill(QStringLiteral("On desk"), QColor(Palette::green)),
                 new Pill(QStringLiteral("Late"), QColor(Palette::red))}));
        buttons->addWidget(
            row({new DragLabel(QStringLiteral("Midnight Ferry")), new DragLabel(DragLabel::textFor(3, QString()))}));
        buttons->addSpacing(14);
        buttons->addWidget(caption(QStringLiteral("TEXT")));
        buttons->addWidget(plainLabel(QStringLiteral("Harbour Festival"), uiFont(22, QFont::DemiBold)));
        buttons->addWidget(
            plainLabel(QStringLiteral("Body text for dialogs and notices."), uiFont(14), QColor(Palette::bodyText)));
        buttons->addWidget(
            plainLabel(QStringLiteral("Secondary caption · 12 songs"), uiFont(12), QColor(Palette::greyText)));
        QLabel *number = plainLabel(QStringLiteral("01:00:00:00   128 BPM   D101"), mono(14).font);
        buttons->addWidget(number);
        QLabel *problem = plainLabel(QStringLiteral("The desk did not answer."), uiFont(13), QColor(Palette::red));
        QLabel *confirmed = plainLabel(QStringLiteral("✓ Same as the desk"), uiFont(13), QColor(Palette::green));
        buttons->addWidget(row({problem, confirmed}, 16));
        auto *field = new QLineEdit(QStringLiteral("Café “Noir”"));
        field->setObjectName(QStringLiteral("sample-field"));
        auto *check = new QCheckBox(QStringLiteral("Click track"));
        check->setChecked(true);
        buttons->addWidget(row({field, check, new QCheckBox(QStringLiteral("Archived"))}));
        // The 25 after the list is a segment's value, not its position, so "25 fps" is the one
        // that starts out selected.
        auto *fps = new SegmentedButtons({{24, QStringLiteral("24 fps")},
                                          {25, QStringLiteral("25 fps")},
                                          {30, QStringLiteral("30 fps")},
                                          {60, QStringLiteral("60 fps")}},
                                         25, {});
        // Selected by the value true and then disabled, so the picture also holds a chosen segment
        // in a control that cannot be used.
        auto *where = new SegmentedButtons(
            {{true, QStringLiteral("On the desk")}, {false, QStringLiteral("App only for now")}}, true, {});
        where->setEnabled(false);
        buttons->addWidget(row({fps}));
        buttons->addWidget(row({where}));
        // Each column ends in a stretch that takes the spare height, so a shorter column keeps its
        // widgets at the top instead of spreading them over the height of the tallest.
        buttons->addStretch();
        // The column's widgets have no parent while it is being filled. Adding the layout to the
        // grid makes the sheet their parent, and from then on the sheet deletes them.
        grid->addLayout(buttons, 0, 0);

        // Column 2: a menu, panels and page headers.
        auto *middle = new QVBoxLayout;
        middle->setSpacing(10);
        middle->addWidget(caption(QStringLiteral("MENU")));
        menu = new MenuPicture({MacMenuHeader{QStringLiteral("Sort by")},
                                MacMenuItem{1, QStringLiteral("Song number"), true, true},
                                MacMenuItem{2, QStringLiteral("Name")}, MacMenuItem{3, QStringLiteral("SMPTE start")},
                                MacMenuDivider{}, MacMenuItem{4, QStringLiteral("Send to desk"), false},
                                MacMenuItem{5, QStringLiteral("Delete 3 songs…"), true, false, true}});
        // Rows count from 0 with the header included, so row 2 is "Name": 0 is "Sort by" and 1 is
        // "Song number". The hover is set directly, because no pointer event is sent to the menu.
        menu->row(2)->setHovered(true);
        middle->addWidget(menu);
        middle->addSpacing(14);
        middle->addWidget(caption(QStringLiteral("PANEL")));
        auto *panelBody = new QWidget;
        auto *panelLayout = new QVBoxLayout(panelBody);
        panelLayout->setContentsMargins(0, 0, 0, 0);
        panelLayout->setSpacing(6);
        panelLayout->addWidget(plainLabel(QStringLiteral("Desk"), uiFont(14, QFont::DemiBold)));
        QLabel *address =
            plainLabel(QStringLiteral("192.168.1.40 · port 8000"), mono(13).font, QColor(Palette::greyText));
        panelLayout->addWidget(address);
        panelLayout->addWidget(row({new Pill(QStringLiteral("Linked"), QColor(Palette::green))}));
        middle->addWidget(new Panel(panelBody, 16));
        middle->addSpacing(14);
        middle->addWidget(caption(QStringLiteral("PAGE HEADERS")));
        middle->addWidget(new HeaderWrap(plainLabel(QStringLiteral("Shows"), uiFont(20, QFont::DemiBold)),
                                         {new DeskButton(QStringLiteral("New show"), noop, ButtonKind::primary)}));
        // Has three buttons against the single one of the header above, and a width limit set at
        // the end of the constructor, so that the two headers show both arrangements.
        narrowHeader = new HeaderWrap(plainLabel(QStringLiteral("Summer Open Air"), uiFont(20, QFont::DemiBold)),
                                      {new DeskButton(QStringLiteral("Show Mode"), noop, ButtonKind::primary),
                                       new DeskButton(QStringLiteral("Load from desk"), noop),
                                       new DeskButton(QStringLiteral("More"), noop)});
        middle->addWidget(narrowHeader);
        middle->addStretch();
        grid->addLayout(middle, 0, 1);

        // Column 3: a dialog whose actions wrap, and a flyout card.
        auto *right = new QVBoxLayout;
        right->setSpacing(10);
        right->addWidget(caption(QStringLiteral("DIALOG")));
        dialog =
            new AppDialog(QStringLiteral("Keep the app's desk setup?"),
                          AppDialog::bodyText(QStringLiteral("The desk's macros differ from the app's in 3 places. "
                                                             "Choose which side to keep for all of them.")),
                          {new DeskButton(QStringLiteral("Cancel"), noop),
                           new DeskButton(QStringLiteral("Take the desk's for all"), noop),
                           new DeskButton(QStringLiteral("Keep the app's for all"), noop, ButtonKind::primary),
                           new DeskButton(QStringLiteral("Delete"), noop, ButtonKind::destructive)});
        // The dialog lies in the column as an ordinary child. Its width is fixed so that the text
        // and the four actions break where they would at the standard width, whatever room the
        // column has.
        dialog->setFixedWidth(AppDialog::standardWidth);
        right->addWidget(dialog);
        right->addSpacing(14);
        right->addWidget(caption(QStringLiteral("FLYOUT")));
        flyout = new Flyout(300);
        auto *flyoutBody = new QWidget;
        auto *flyoutLayout = new QVBoxLayout(flyoutBody);
        flyoutLayout->setContentsMargins(14, 12, 14, 12);
        flyoutLayout->setSpacing(8);
        flyoutLayout->addWidget(plainLabel(QStringLiteral("Notes"), uiFont(13, QFont::DemiBold)));
        QLabel *note = plainLabel(QStringLiteral("Count in: 4, then the piano alone for two bars."), uiFont(13),
                                  QColor(Palette::bodyText));
        // Without wrapping, the label would ask for the width of the whole sentence on one line,
        // more than the card is meant to take.
        note->setWordWrap(true);
        flyoutLayout->addWidget(note);
        flyoutLayout->addWidget(row({new DeskButton(QStringLiteral("Done"), noop, ButtonKind::primary, 13)}));
        flyout->setContent(flyoutBody);
        right->addWidget(flyout);
        right->addStretch();
        grid->addLayout(right, 0, 2);
        // The first two columns share the spare width equally. The third has no stretch, so the
        // dialog and the flyout do not pull extra width to their side.
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        // 300 pixels are too few for the title and three buttons on one line. The isWrapped()
        // check in sharedControls depends on this limit; raise it far enough and the header fits
        // on one line.
        narrowHeader->setMaximumWidth(300);
    }

    // The sheet owns these widgets through their parents, so the pointers are only for reaching
    // them and must not be deleted. They are valid as long as the sheet lives.
    DeskButton *hovered = nullptr;
    DeskButton *pressed = nullptr;
    DeskMenuButton *menuButton = nullptr;
    MenuPicture *menu = nullptr;
    HeaderWrap *narrowHeader = nullptr;
    AppDialog *dialog = nullptr;
    Flyout *flyout = nullptr;
};

// Runs the event loop until none of the buttons is animating. A picture taken halfway through a
// colour change would depend on the timing of the run. An empty list counts as settled at once,
// and the result of pumpUntil() is not passed on, so this helper fails no test by itself.
void settleButtons(const QList<DeskButton *> &buttons)
{
    pumpUntil([&] {
        for (const DeskButton *button : buttons) {
            if (button->isAnimating())
                return false;
        }
        return true;
    });
}

// The theme is applied before any widget is made, as the application does.
class ScreensTheme : public ::testing::Test {
protected:
    void SetUp() override { useAppTheme(); }
};

TEST_F(ScreensTheme, sharedControls)
{
    ControlsSheet sheet;
    showScreen(&sheet);
    // The event is built by hand, so the hover does not depend on where the machine's real pointer
    // is. The button must already be shown and laid out, or the mapping to global coordinates
    // would use a position it does not keep.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), sheet.hovered->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(sheet.hovered, &enter);
    // The press is held while the picture is taken and released only after checkScreen(). A full
    // click would leave the button at rest again.
    QTest::mousePress(sheet.pressed, Qt::LeftButton);
    settleButtons({sheet.hovered, sheet.pressed});
    EXPECT_TRUE(sheet.narrowHeader->isWrapped());
    checkScreen(&sheet, QStringLiteral("shared-controls"));
    QTest::mouseRelease(sheet.pressed, Qt::LeftButton);
}

TEST_F(ScreensTheme, dialogOverAPage)
{
    ControlsSheet sheet;
    showScreen(&sheet);
    // ask() takes a callback for the answer and returns while the dialog is still open. Nobody
    // answers in this test, so the callback does nothing and the picture shows the open dialog
    // over the sheet.
    DialogService::of(&sheet).ask(
        QStringLiteral("Replace the setlist of “Harbour Festival”?"),
        QStringLiteral("The desk's running order has 14 songs. The show's 15 entries are replaced; the cut "
                       "and encore marks go with them."),
        {DialogAction{QStringLiteral("Cancel"), false},
         DialogAction{QStringLiteral("Replace setlist"), true, ButtonKind::destructive}},
        &sheet, [](std::optional<bool>) {});
    checkScreen(&sheet, QStringLiteral("dialog-over-page"));
}

} // namespace
