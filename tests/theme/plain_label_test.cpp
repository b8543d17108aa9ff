/*
 * Holds the labels made by plainLabel, selectableByPointer and ElidingLabel to the sizes and
 * pixels Qt itself gives. Apart from the press test, a label under test and a peer get the same
 * text, font and settings, then both are asked for their sizes and grabbed as images that must be
 * equal. There are no stored pictures, so a pair has to be made and painted in the same run under
 * the same theme. The comparisons deliberately ask and paint at many widths in turn, since a
 * layout kept from one width, text or font must not show up in the answer for another.
 */
#include "support/named_rows.h"
#include "support/screens.h"
#include "theme/ui/eliding_label.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"
#include "theme/ui/plain_label.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A label of plain text answers every size and paints every pixel as a QLabel of the same text, font and settings
// does, though it lays its text out only once: at every width, wrapped or not, in every alignment, with margins,
// indents and limits, and after its text or font changes.
struct LabelSetting {
    // Becomes the suffix of the test's name, so it must be unique among the settings and made of
    // letters, digits or underscores.
    const char *name;
    // Run once on the label and once on its peer, so anything it creates must belong to the label
    // it was given.
    std::function<void(QLabel &)> set;
};

// Other tests pick from this list by index (0, 1, 3, 7 and 8), so a text put in anywhere but at
// the end changes what they cover. Index 1 has to stay long enough to wrap, and 3 has to keep its
// line breaks.
const std::vector<QString> &texts()
{
    static const std::vector<QString> all{
        QStringLiteral("Console"),
        QStringLiteral("Asks the desk to run SendOSC 2 back to this app, and the Bandwing plugin for its song list."),
        QStringLiteral("Rock & Roll && more &x"),
        QStringLiteral("Line one\nLine two, a little longer than the first\n\nafter a blank line\n"),
        QStringLiteral("tabs\tand\rreturns\tin it"),
        QStringLiteral("   leading and trailing spaces   "),
        QStringLiteral("Supercalifragilisticexpialidocious-an-unbroken-word-longer-than-a-narrow-label"),
        QStringLiteral("Ünïcödé – “quotes” · ellipsis… 日本語 and 🎸 beside it"),
        QStringLiteral("Song שלום עולם 42 with Hebrew inside"),
        QStringLiteral("<b>markup</b> shows as typed"),
        QStringLiteral("x"),
        QString(),
    };
    return all;
}

// From no room at all to wide enough for the longest text on one line; 37 and 80 are there for
// words that do not fit whole.
const std::vector<int> widths{0, 1, 37, 80, 123, 200, 333, 600, 2000};

class PlainLabelLikeQLabel : public ::testing::TestWithParam<LabelSetting> {
protected:
    // Runs once before the first case of the suite, so both labels of every pair are made under
    // the same theme.
    static void SetUpTestSuite() { useAppTheme(); }
};

// Makes the stock QLabel that a plain label is measured against. It has no parent, so the caller
// owns it.
QLabel *peerOf(const QString &text, const QFont &font, const QColor &color)
{
    auto *peer = new QLabel;
    // Set before the text, so that the default automatic format never gets to read "<b>markup</b>"
    // as rich text.
    peer->setTextFormat(Qt::PlainText);
    peer->setText(text);
    TextStyle{font, color}.applyTo(peer);
    return peer;
}

// Grabbing renders the label without a window being shown. The resize obeys the label's own
// limits: with a minimum width of 150, a request for 37x300 gives a picture of 150x300, for label
// and peer alike.
QImage drawn(QLabel &label, QSize size)
{
    label.resize(size);
    return label.grab().toImage();
}

// Asks for sizes first, paints next and asks again last, so that painting at one width cannot
// disturb an answer given for another. The label may have been used before; the peer is the
// reference throughout.
void expectSame(QLabel &label, QLabel &peer)
{
    EXPECT_EQ(label.sizeHint(), peer.sizeHint());
    EXPECT_EQ(label.minimumSizeHint(), peer.minimumSizeHint());
    for (const int width : widths) {
        SCOPED_TRACE(width);
        EXPECT_EQ(label.heightForWidth(width), peer.heightForWidth(width));
    }
    // The sizes come from the peer, so a wrong hint from the label cannot change what gets
    // painted. The fixed ones add a roomy box, one too low for its text and one narrow and tall.
    std::vector<QSize> sizes{peer.sizeHint(), peer.minimumSizeHint(), {600, 90}, {90, 12}, {37, 300}};
    for (const int width : {80, 200, 333})
        sizes.emplace_back(width, qMax(1, peer.heightForWidth(width)));
    for (const QSize size : sizes) {
        // An empty size would grab as a null image, and two null images compare equal, so the
        // check would pass without proving anything.
        if (size.isEmpty())
            continue;
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        EXPECT_TRUE(drawn(label, size) == drawn(peer, size));
    }
    // Asked again after painting at other widths, the answers hold.
    EXPECT_EQ(label.sizeHint(), peer.sizeHint());
    // The last picture was asked for at 333 wide, so 123 calls for line breaks other than those
    // just painted.
    EXPECT_EQ(label.heightForWidth(123), peer.heightForWidth(123));
}

// For each setting, 3 styles times 12 texts make 36 pairs, each built afresh so that nothing
// carries over between them.
TEST_P(PlainLabelLikeQLabel, answersAndPaintsAsQLabel)
{
    struct Style {
        QFont font;
        QColor color;
    };
    const std::vector<Style> styles{{uiFont(13), QColor(Palette::bodyText)},
                                    {mono(13).font, QColor(Palette::text)},
                                    {uiFont(22, QFont::Bold), QColor(Palette::greyText)}};
    for (const Style &style : styles) {
        for (const QString &text : texts()) {
            SCOPED_TRACE((style.font.family() + QStringLiteral(" ") + text).toStdString());
            std::unique_ptr<QLabel> label(plainLabel(text, style.font, style.color));
            std::unique_ptr<QLabel> peer(peerOf(text, style.font, style.color));
            // The setting comes after the text and font, as a caller would change a label it was
            // handed.
            GetParam().set(*label);
            GetParam().set(*peer);
            expectSame(*label, *peer);
        }
    }
}

// A label laid out for one text and font gives the answers and pixels of the next it is given.
TEST_P(PlainLabelLikeQLabel, followsANewTextAndFont)
{
    const QString first = texts()[1];
    // No colour is given here while the peers below are made in Palette::text, so the pictures
    // also hold plainLabel to that default.
    std::unique_ptr<QLabel> label(plainLabel(first, uiFont(13)));
    // Applied once, before the label is measured and painted, so from here on only the text or the
    // font changes. The calls that follow discard their results; they are there to make the label
    // lay itself out for the first text.
    GetParam().set(*label);
    (void)label->sizeHint();
    (void)label->heightForWidth(200);
    (void)drawn(*label, {200, 60});
    // Goes from several lines to one word, to nothing and back to the first text. The last entry
    // must stay texts()[1], because the peer for the font change below is made with that text.
    for (const QString &text : {texts()[3], texts()[0], QString(), texts()[1]}) {
        SCOPED_TRACE(text.toStdString());
        label->setText(text);
        // As a label that had a text before (a QLabel never given one answers otherwise for none).
        std::unique_ptr<QLabel> peer(peerOf(first, uiFont(13), QColor(Palette::text)));
        peer->setText(text);
        GetParam().set(*peer);
        expectSame(*label, *peer);
    }
    // The label has just been measured and painted in the old font with this same text, so only
    // the font can tell it to lay out anew.
    label->setFont(uiFont(17, QFont::DemiBold));
    std::unique_ptr<QLabel> peer(peerOf(texts()[1], uiFont(17, QFont::DemiBold), QColor(Palette::text)));
    GetParam().set(*peer);
    expectSame(*label, *peer);
}

// Each of the 15 settings runs both tests above. The first changes nothing and so covers the label
// as plainLabel returns it; the lambda at the end turns the setting's name into the test's.
INSTANTIATE_TEST_SUITE_P(
    Settings, PlainLabelLikeQLabel,
    ::testing::Values(LabelSetting{"asMade", [](QLabel &) {}},
                      LabelSetting{"wrapped", [](QLabel &l) { l.setWordWrap(true); }},
                      LabelSetting{"wrappedCentred",
                                   [](QLabel &l) {
                                       l.setWordWrap(true);
                                       l.setAlignment(Qt::AlignCenter);
                                   }},
                      LabelSetting{"wrappedBottomRight",
                                   [](QLabel &l) {
                                       l.setWordWrap(true);
                                       l.setAlignment(Qt::AlignRight | Qt::AlignBottom);
                                   }},
                      LabelSetting{"wrappedTopLeft",
                                   [](QLabel &l) {
                                       l.setWordWrap(true);
                                       l.setAlignment(Qt::AlignLeft | Qt::AlignTop);
                                   }},
                      LabelSetting{"rightAligned",
                                   [](QLabel &l) { l.setAlignment(Qt::AlignRight | Qt::AlignVCenter); }},
                      LabelSetting{"centred", [](QLabel &l) { l.setAlignment(Qt::AlignCenter); }},
                      LabelSetting{"marginsAndIndent",
                                   [](QLabel &l) {
                                       l.setWordWrap(true);
                                       l.setAlignment(Qt::AlignLeft | Qt::AlignTop);
                                       l.setMargin(5);
                                       l.setIndent(12);
                                       // Unequal sides show up any mix-up of left with right or
                                       // top with bottom. At a width of 200 the text has 200 - 3 -
                                       // 20 - 2 * 5 - 12 = 155 left to wrap in, as the indent
                                       // counts on the left edge for left-aligned text.
                                       l.setContentsMargins(3, 8, 20, 2);
                                   }},
                      LabelSetting{"minimumWidth",
                                   [](QLabel &l) {
                                       l.setWordWrap(true);
                                       // QLabel raises a narrower width to its minimum before it
                                       // works out a height, so 0, 1, 37, 80 and 123 must all give
                                       // the height for 150.
                                       l.setMinimumWidth(150);
                                   }},
                      LabelSetting{"maximumWidth",
                                   [](QLabel &l) {
                                       l.setWordWrap(true);
                                       // Pictures asked for at 200, 333 and 600 come out 180 wide,
                                       // while their heights were worked out for the width asked,
                                       // so text that no longer fits is compared too.
                                       l.setMaximumWidth(180);
                                   }},
                      LabelSetting{"frame",
                                   [](QLabel &l) {
                                       l.setWordWrap(true);
                                       l.setFrameStyle(QFrame::Box | QFrame::Plain);
                                       // The box takes 3 pixels on every side, and a framed QLabel
                                       // whose indent was never set adds a small one of its own,
                                       // which the label has to match.
                                       l.setLineWidth(3);
                                   }},
                      LabelSetting{"buddy",
                                   [](QLabel &l) {
                                       l.setWordWrap(true);
                                       // With a buddy, QLabel reads "&" as a shortcut mark, so
                                       // "Rock & Roll && more &x" is no longer drawn as typed. The
                                       // buddy is a child of its label and is deleted with it.
                                       l.setBuddy(new QWidget(&l));
                                   }},
                      LabelSetting{"selectable",
                                   [](QLabel &l) {
                                       l.setWordWrap(true);
                                       // Text interaction makes QLabel lay out and draw through a
                                       // text document instead of painting a plain string.
                                       l.setTextInteractionFlags(Qt::TextSelectableByMouse);
                                   }},
                      LabelSetting{"disabled",
                                   [](QLabel &l) {
                                       l.setWordWrap(true);
                                       // The text colour now comes from the palette's disabled
                                       // group.
                                       l.setEnabled(false);
                                   }},
                      LabelSetting{"styleSheet",
                                   [](QLabel &l) {
                                       l.setWordWrap(true);
                                       // The sheet overrides the colour given at creation, and its
                                       // padding takes 6 pixels from both the width and the height
                                       // left for text.
                                       l.setStyleSheet(QStringLiteral("QLabel { color: #e0a030; padding: 3px; }"));
                                   }}),
    [](const ::testing::TestParamInfo<LabelSetting> &info) { return std::string(info.param.name); });

// A label made selectable by the pointer is selectable from the start, draws as QLabel's selectable text and takes
// the same height at every width, before the pointer comes and after.
TEST(SelectableByPointer, looksTheSameBeforeAndAfterThePointerComes)
{
    useAppTheme();
    const std::vector<QFont> fonts{mono(13).font, uiFont(13), uiFont(22, QFont::Bold)};
    for (const QFont &font : fonts) {
        for (const QString &text : {QStringLiteral("Not on a network"),
                                    QStringLiteral("192.168.1.20  ·  192.168.1.21  ·  172.20.0.1"), texts()[3]}) {
            SCOPED_TRACE((font.family() + QStringLiteral(" ") + text).toStdString());
            std::unique_ptr<QLabel> label(plainLabel(text, font));
            // Here the peer is a plainLabel too: what is compared is selectableByPointer against
            // the same flags set directly.
            std::unique_ptr<QLabel> peer(plainLabel(text, font));
            for (QLabel *each : {label.get(), peer.get()})
                each->setWordWrap(true);
            selectableByPointer(label.get());
            peer->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            EXPECT_EQ(label->textInteractionFlags(), peer->textInteractionFlags());
            // Run before and after the enter event, so both states are held to one reference that
            // never hears the event.
            const auto expectLikePeer = [&] {
                for (const int width : {80, 200, 333, 600}) {
                    SCOPED_TRACE(width);
                    const int height = peer->heightForWidth(width);
                    EXPECT_EQ(label->heightForWidth(width), height);
                    EXPECT_TRUE(drawn(*label, {width, height}) == drawn(*peer, {width, height}));
                }
            };
            expectLikePeer();
            // Sent straight to the label, so its handlers and event filters have run by the time
            // sendEvent returns; no real pointer moves.
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(label.get(), &enter);
            EXPECT_EQ(label->textInteractionFlags(), peer->textInteractionFlags());
            expectLikePeer();
            EXPECT_EQ(label->cursor().shape(), Qt::IBeamCursor);
        }
    }
}

// A press that comes without the pointer entering first (a tablet, a test) still selects.
TEST(SelectableByPointer, selectsOnAFirstPress)
{
    useAppTheme();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QLabel *label = plainLabel(QStringLiteral("192.168.1.20  ·  10.0.0.5"), mono(13).font, QColor(Palette::text));
    selectableByPointer(label);
    layout->addWidget(label);
    window.show();
    // Until the window is exposed the layout may not have given the label its final height, which
    // the click position is worked out from.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // 8 pixels in from the left at mid-height lands on the first number of the address.
    const QPoint onFirstWord(8, label->height() / 2);
    QTest::mouseDClick(label, Qt::LeftButton, {}, onFirstWord);
    EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(label->selectedText(), QStringLiteral("192"));
}

// A label that cuts its text as ElidingLabel does, drawing it the way Qt draws text anywhere.
class ElidedPeer final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const Qt::Alignment across = alignment() & Qt::AlignHorizontal_Mask;
        // The vertical part is always centred, whatever the label's alignment says, and the
        // horizontal part falls back to left when none is set. Text is cut to the contents width,
        // so margins of 4 and 6 leave 10 less than the label's own.
        painter.drawText(contentsRect(), Qt::AlignVCenter | (across ? across : Qt::AlignLeft),
                         fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

// Whole or cut, at every width about the one its text needs, an eliding label draws what Qt draws for the text it
// shows, and its sizes are a QLabel's.
TEST(ElidingLabelLikeQt, drawsAndMeasuresAsQt)
{
    useAppTheme();
    for (const Qt::Alignment align : {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight}) {
        for (const QString &text :
             {QStringLiteral("Northbound – Tour 2024"), QStringLiteral("Harbour Festival"),
              QStringLiteral(" spaced out "), QStringLiteral("two\nlines"), texts()[8], texts()[7], QString()}) {
            SCOPED_TRACE(text.toStdString());
            ElidingLabel label(text);
            ElidedPeer peer(text);
            // Cast to QLabel, since a braced list needs one element type and the two classes
            // differ.
            for (QLabel *each : {static_cast<QLabel *>(&label), static_cast<QLabel *>(&peer)}) {
                TextStyle{uiFont(13, QFont::DemiBold), QColor(Palette::text)}.applyTo(each);
                each->setAlignment(align | Qt::AlignVCenter);
                each->setContentsMargins(4, 2, 6, 2);
            }
            EXPECT_EQ(label.sizeHint(), peer.sizeHint());
            // Only the heights are compared; the minimum width is left free to differ from a
            // QLabel's.
            EXPECT_EQ(label.minimumSizeHint().height(), peer.minimumSizeHint().height());
            const int whole = peer.sizeHint().width();
            // Steps by single pixels, because one pixel can decide whether the text is cut or
            // where. A hint of 150 gives 138 to 162; a hint of 10 would start at -2, so the start
            // is held to 1.
            for (int width = qMax(1, whole - 12); width <= whole + 12; ++width) {
                SCOPED_TRACE(width);
                EXPECT_TRUE(drawn(label, {width, 24}) == drawn(peer, {width, 24}));
            }
        }
    }
}

} // namespace
