/*
 * Fills a ClickArea with two rows, a mark beside the product's name and the maker's mark below.
 * The click handling is all ClickArea's: the constructor hands it onTap, makes the children and,
 * as its last step, lets the pointer through them.
 */
#include "shell/ui/sidebar_foot.h"

#include "shell/ui/about_box.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

SidebarFoot::SidebarFoot(std::function<void()> onTap, QWidget *parent) : ClickArea(parent)
{
    setObjectName(QStringLiteral("sidebar-foot"));
    setToolTip(QStringLiteral("About Bandwing"));
    onClick = std::move(onTap);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *product = new QHBoxLayout();
    product->setSpacing(8);
    auto *mark = new QLabel(this);
    mark->setObjectName(QStringLiteral("sidebar-foot-mark"));
    // The image is asked for in device pixels and then told its ratio: at 1.5 it is 39 pixels high
    // and still covers 26 logical ones.
    const qreal ratio = devicePixelRatioF();
    // The mark is square: scaled to the height, it fits the 26 px box.
    QPixmap image = ownImageAt(QStringLiteral("app-mark"), int(std::lround(26 * ratio)));
    if (!image.isNull()) {
        image.setDevicePixelRatio(ratio);
        mark->setPixmap(image);
    }
    // Set with or without an image, so the name beside it keeps its place.
    mark->setFixedSize(26, 26);
    product->addWidget(mark);
    QLabel *name = plainLabel(QStringLiteral("Bandwing"), uiFont(13, QFont::ExtraBold), QColor(Palette::text), this);
    name->setObjectName(QStringLiteral("sidebar-foot-name"));
    product->addWidget(name);
    product->addStretch(1);
    column->addLayout(product);

    auto *maker = new QHBoxLayout();
    maker->addWidget(new MakerMark(22, this));
    maker->addStretch(1);
    column->addLayout(maker);

    passPointerThrough();
}
