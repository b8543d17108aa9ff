/*
 * Builds the about box and the small marks it is made of, and opens the box as a dialog. The
 * images come from the program's resources through ownImageAt, which takes a copy already scaled
 * to the wanted height when one fits and otherwise decodes the PNG and scales it; imageLabel turns
 * the result into a label of fixed size. showAbout makes the card, then hands it to the dialog
 * service with a function that places it and a handler that runs on closing. "Close" goes through
 * the same service, so it ends in that handler too.
 */
#include "shell/ui/about_box.h"

#include "base/platform.h"
#include "shell/ui/new_version_notice.h"
#include "shell/ui/text_link.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"
#include "update/new_version_check.h"
#include "update/web_addresses.h"

#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

// One of the program's own PNG images. Read as PNG only: a reader left to recognise the format loads every image
// format plugin of the system to ask each whether it reads PNG, before the first frame of the window.
QPixmap ownPng(const QString &path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    // An image that can't be read comes back null, and fromImage then gives a null pixmap instead
    // of failing.
    return QPixmap::fromImage(reader.read());
}

// An image scaled smoothly to a height, keeping its proportions, in the widget's pixel density.
QLabel *imageLabel(const QString &name, int height, const QString &key, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(key);
    // The image is asked for in device pixels and then marked with the ratio: a height of 28 at a
    // ratio of 1.5 takes an image 42 pixels high, which is drawn 28 high.
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    QPixmap scaled = ownImageAt(name, int(std::lround(height * ratio)));
    if (!scaled.isNull()) {
        scaled.setDevicePixelRatio(ratio);
        label->setPixmap(scaled);
        // Turns the width back into the widget's units: at a ratio of 1.5, an image 63 pixels wide
        // gets a label 42 wide.
        label->setFixedSize(int(std::lround(scaled.width() / ratio)), height);
    } else {
        // Keeps the room of the image, so nothing around it moves.
        label->setFixedSize(height, height);
    }
    return label;
}

} // namespace

QPixmap ownImageAt(const QString &name, int pixels)
{
    QFile copy(QStringLiteral(":/%1-%2.rgba").arg(name).arg(pixels));
    // The height is tested first, as the row length below is divided by it.
    if (pixels > 0 && copy.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = copy.readAll();
        // The bytes carry no size of their own, so the width follows from the height, at 4 bytes a
        // pixel. For 26 rows, 2704 bytes give rows of 104 bytes and a width of 26. With 2705 bytes
        // the division still gives 104, but 104 * 26 is not 2705, so the copy is refused and the
        // PNG is used.
        const qsizetype row = bytes.size() / pixels;
        if (row > 0 && row % 4 == 0 && row * pixels == bytes.size()) {
            const QImage image(reinterpret_cast<const uchar *>(bytes.constData()), int(row / 4), pixels, row,
                               QImage::Format_RGBA8888_Premultiplied);
            // A copy of its own: the image only lends the bytes.
            return QPixmap::fromImage(image.copy());
        }
    }
    const QPixmap full = ownPng(QStringLiteral(":/%1.png").arg(name));
    // A null pixmap is returned as it is, since Qt warns when asked to scale one.
    return full.isNull() ? full : full.scaledToHeight(pixels, Qt::SmoothTransformation);
}

QPixmap productLockup()
{
    return ownPng(QStringLiteral(":/app-lockup.png"));
}

QPixmap productMark()
{
    return ownPng(QStringLiteral(":/app-mark.png"));
}

QPixmap makerLogo()
{
    return ownPng(QStringLiteral(":/orvane-logo.png"));
}

// --- MakerMark -----------------------------------------------------------------------------------------------

MakerMark::MakerMark(int height, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("maker-mark"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QLabel *madeBy = plainLabel(QStringLiteral("made by"), uiFont(11, QFont::Medium), QColor(Palette::greyText), this);
    madeBy->setObjectName(QStringLiteral("maker-made-by"));
    row->addWidget(madeBy, 0, Qt::AlignVCenter);
    row->addWidget(imageLabel(QStringLiteral("orvane-logo"), height, QStringLiteral("maker-logo"), this), 0,
                   Qt::AlignVCenter);
    QLabel *name = plainLabel(QStringLiteral("orvane"), uiFont(12, QFont::DemiBold), QColor(Palette::text), this);
    name->setObjectName(QStringLiteral("maker-name"));
    row->addWidget(name, 0, Qt::AlignVCenter);
    // Keeps the mark at the size its row asks for, so a layout with room to spare doesn't stretch
    // it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// --- WebsiteLink ---------------------------------------------------------------------------------------------

WebsiteLink::WebsiteLink(Platform &platform, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("website-link"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_link = new TextLink(shownText(), uiFont(12, QFont::Medium), QColor(Palette::amber), this);
    m_link->setObjectName(QStringLiteral("website-link-text"));
    // The platform is held by reference and used at each click, so it must outlive the link.
    m_link->onClick = [&platform] { platform.openUrl(websiteAddress()); };
    row->addWidget(m_link);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString WebsiteLink::shownText()
{
    QString text = websiteAddress().toString();
    // Drops every slash at the end, and stops on an empty text. Only the text shown is shortened:
    // a click opens the address as websiteAddress() gives it.
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

// --- AboutBox ------------------------------------------------------------------------------------------------

AboutBox::AboutBox(NewVersionAboutLine *aboutLine, Platform &platform, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("about-box"));
    setFixedWidth(boxWidth);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 22);
    column->setSpacing(0);

    QLabel *lockup = imageLabel(QStringLiteral("app-lockup"), 48, QStringLiteral("about-lockup"), this);
    // The lockup is a picture, so a screen reader has only this name to read out.
    lockup->setAccessibleName(QStringLiteral("Bandwing"));
    column->addWidget(lockup, 0, Qt::AlignHCenter);
    column->addSpacing(14);

    const TextStyle versionStyle = mono(12, QColor(Palette::greyText));
    QLabel *version = plainLabel(QStringLiteral("Version ") + NewVersionCheck::currentVersion(), versionStyle.font,
                                 QColor(Palette::greyText), this);
    version->setObjectName(QStringLiteral("about-version"));
    column->addWidget(version, 0, Qt::AlignHCenter);

    // The line takes room only while it has something to say.
    aboutLine->setParent(this);
    column->addSpacing(6);
    column->addWidget(aboutLine, 0, Qt::AlignHCenter);
    column->addSpacing(18);

    column->addWidget(new MakerMark(28, this), 0, Qt::AlignHCenter);
    column->addSpacing(10);
    column->addWidget(new WebsiteLink(platform, this), 0, Qt::AlignHCenter);
    column->addSpacing(10);

    QLabel *rights =
        plainLabel(QStringLiteral("© 2026 orvane. All rights reserved."), uiFont(11), QColor(Palette::greyText), this);
    rights->setObjectName(QStringLiteral("about-rights"));
    column->addWidget(rights, 0, Qt::AlignHCenter);
    column->addSpacing(20);

    auto *close = new DeskButton(QStringLiteral("Close"), {}, ButtonKind::neutral, 14, this);
    close->setObjectName(QStringLiteral("about-close"));
    // Closes without a value, which the handler in showAbout ignores.
    close->setAction([this] { DialogService::of(this).close(this, std::nullopt); });
    column->addWidget(close, 0, Qt::AlignHCenter);
}

QSize AboutBox::sizeHint() const
{
    // The width is fixed, while the height follows the column, where a hidden widget takes no room
    // of its own.
    return {boxWidth, layout()->sizeHint().height()};
}

void AboutBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(Palette::controlBorder), 1));
    painter.setBrush(QColor(Palette::deepBackground));
    // A pen 1 wide is centred on the path, so the half-pixel inset keeps the whole border inside:
    // at a width of 340 the path runs from 0.5 to 339.5, and the line fills the first and the last
    // pixel column.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

AboutBox *showAbout(QWidget *context, NewVersionAboutLine *aboutLine, Platform &platform, std::function<void()> closed)
{
    auto *box = new AboutBox(aboutLine, platform);
    const auto centred = [](QSize window, QSize card) {
        // Keeps 8 pixels free above and below. A card 400 high in a window 600 high stays 400 and
        // starts at 100; in a window 300 high it is cut to 284 and starts at 8. The qMax keeps the
        // height from going negative in a window lower than 16.
        const int height = qMin(card.height(), qMax(0, window.height() - 16));
        return QRect((window.width() - card.width()) / 2, qMax(8, (window.height() - height) / 2), card.width(),
                     height);
    };
    DialogService::of(context).open(box, true, centred, context,
                                    [closed = std::move(closed)](const std::optional<QVariant> &) {
                                        // The callback may be left out, and calling an empty
                                        // std::function would throw.
                                        if (closed)
                                            closed();
                                    });
    return box;
}
