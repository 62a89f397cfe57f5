/*
 * Builds a fixed-size modal dialog by hand from absolute pixel positions: a raised panel holding
 * the icon, name and version labels, a credit line, two dividers, a wrapped thanks text and a link
 * label. The constructor lays everything out and sizes the single-line labels to their text.
 * FormCreate then rewrites the version text and re-places it from that geometry, so it must run
 * afterwards. Mouse input on the link arrives through eventFilter, which turns a right press into
 * a clipboard copy and a left release inside the label into opening the address.
 */
#include "ui/common/about_box.hpp"
#include "ui/common/translations.hpp"
#include "ui/common/ui_text.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>

#include <algorithm>

namespace tessaro {
namespace {

// Plain text keeps a translated string from ever being read as rich text.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& place, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFrame* MakeBevel(QWidget* parent, const char* name, const QRect& place) {
    // A single line along the top edge.
    auto* bevel = new QFrame(parent);
    bevel->setObjectName(QString::fromLatin1(name));
    // Only the given width is used; the height is forced to 2, so the heights of 7 and 9 passed in
    // have no effect.
    bevel->setGeometry(place.x(), place.y(), place.width(), 2);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    return bevel;
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(tr("关于 Tessaro"));
    // The title bar's close button closes it; no other buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // The panel at (3, 3) is 295 wide, leaving a 3-pixel margin on both sides of the 301-pixel
    // dialog.
    setFixedSize(301, 173);
    setFont(Tahoma(11));
    setModal(true);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(3, 3, 295, 166);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 16, 32, 32);
    ProgramIcon->setScaledContents(true);
    // If the resource is missing, the pixmap is null and the label stays empty.
    ProgramIcon->setPixmap(QPixmap(QStringLiteral(":/tessaro/tessaro.png")));

    ProductName = MakeLabel(Panel1, "ProductName", QStringLiteral("Tessaro"), {57, 8, 132, 29}, Tahoma(24, true));
    Version = MakeLabel(Panel1, "Version", QStringLiteral("3.0"), {195, 8, 38, 29}, Tahoma(24, true));
    Credit = MakeLabel(Panel1, "Credit", Translated(AboutCredit), {57, 43, 196, 16}, Tahoma(13, true));
    Bevel1 = MakeBevel(Panel1, "Bevel1", {57, 73, 209, 7});
    Label11 = MakeLabel(Panel1, "Label11", Translated(AboutThanks), {57, 86, 209, 52}, Tahoma(11, false));
    // This label wraps within its 209-by-52 box, so it is left out of the adjustSize pass below.
    Label11->setWordWrap(true);
    Label11->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Bevel2 = MakeBevel(Panel1, "Bevel2", {57, 136, 209, 9});
    LblLink = MakeLabel(Panel1, "LblLink", QString::fromLatin1(AboutForum), {72, 143, 150, 13}, Tahoma(11, true));
    QPalette linkPalette = LblLink->palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    LblLink->setPalette(linkPalette);
    LblLink->setCursor(Qt::PointingHandCursor);
    LblLink->setToolTip(tr("right-click to copy to clipboard"));
    // The label has no click signal of its own, so its mouse events are routed to this dialog's
    // eventFilter.
    LblLink->installEventFilter(this);

    // Labels take the width their text needs, from the place given.
    for (QLabel* label : {ProductName, Version, Credit, LblLink})
        label->adjustSize();
    // Must follow adjustSize, because FormCreate reads the sized widths of ProductName and
    // Version.
    FormCreate();
    // Centres the box on its parent; without a parent, its position is left to the window system.
    if (parent) move(parent->geometry().center() - rect().center());
}

void TAboutBox::FormCreate() {
    Version->setText(QString::fromLatin1(TESSARO_VERSION) + " " + Translated(AboutEdition));
    Version->adjustSize();
    // The text is wider than the place it was laid out for: centred on that place, inside the column that the
    // dividers span and clear of the title.
    const int centre = 195 + 38 / 2;
    // Example: a 90-pixel version gives 214 - 45 = 169. Bevel1's right edge is 57 + 209 - 1 = 265,
    // so the cap is 266 - 90 = 176, and 169 stands. The max runs last, so clearing the title wins
    // over staying inside the column.
    int left = centre - Version->width() / 2;
    left = std::min(left, Bevel1->geometry().right() + 1 - Version->width());
    left = std::max(left, ProductName->geometry().right() + 4);
    Version->move(left, Version->y());
}

void TAboutBox::LblLinkClick() {
    // A failure to open shows nothing.
    QDesktopServices::openUrl(QUrl(LblLink->text()));
}

void TAboutBox::LblLinkMouseDown(Qt::MouseButton button) {
    if (button != Qt::RightButton) return;
    QString address = LblLink->text();
    // Only one trailing slash is removed.
    if (address.endsWith('/')) address.chop(1);
    QGuiApplication::clipboard()->setText(address);
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LblLink) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Every button's press reaches LblLinkMouseDown, which acts only on the right button.
            LblLinkMouseDown(static_cast<QMouseEvent*>(event)->button());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The release must land inside the label, so dragging off before letting go opens
            // nothing.
            if (mouse->button() == Qt::LeftButton && LblLink->rect().contains(mouse->position().toPoint()))
                LblLinkClick();
        }
    }
    // Events are never consumed here, so the label still receives them.
    return QDialog::eventFilter(watched, event);
}

} // namespace tessaro
