#pragma once

#include <QFrame>
#include <QPixmap>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class NewVersionAboutLine;
class Platform;
class TextLink;

// The images shipped with the program, as resources.
[[nodiscard]] QPixmap productLockup();
[[nodiscard]] QPixmap productMark();
[[nodiscard]] QPixmap makerLogo();

// The image of that resource name ("app-mark") `pixels` high, scaled smoothly and keeping its proportions. Where a
// copy already scaled so ships beside it (":/app-mark-26.rgba", the heights the sidebar's foot draws at a density
// of 1), that copy is taken instead: its pixels as they are drawn, premultiplied RGBA bytes row after row. Decoding
// the full image and scaling it cost the first frame more than the rest of the foot, and decoding any PNG at the
// start kept the PNG decoder's code resident.
[[nodiscard]] QPixmap ownImageAt(const QString &name, int pixels);

// Who made the program: "made by", the maker's logo at the given height and "orvane", 6 px apart. The about box
// uses 28, the sidebar foot 22.
class MakerMark final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(MakerMark)

public:
    explicit MakerMark(int height, QWidget *parent = nullptr);
};

// The product page's address written out, as an amber link that opens it in the browser.
class WebsiteLink final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(WebsiteLink)

public:
    explicit WebsiteLink(Platform &platform, QWidget *parent = nullptr);

    // "https://<host>/bandwing": the address without its trailing slash.
    [[nodiscard]] static QString shownText();

private:
    TextLink *m_link = nullptr;
};

// The about box's card: the product lockup, the version, the new-version line, the maker's mark, the website
// link, the rights notice and "Close".
class AboutBox final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY(AboutBox)

public:
    // Takes over the about line.
    AboutBox(NewVersionAboutLine *aboutLine, Platform &platform, QWidget *parent = nullptr);

    static constexpr int boxWidth = 340;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Opens the about box over the context's window; a click outside it, Esc or "Close" closes it, and then closed
// is called (dropped when the context has gone). The box takes over the about line.
AboutBox *showAbout(QWidget *context, NewVersionAboutLine *aboutLine, Platform &platform,
                    std::function<void()> closed = {});
