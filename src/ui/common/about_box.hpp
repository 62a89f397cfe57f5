#pragma once
// TAboutBox: the program's icon, title and version, a credit line, a thanks line and the forum link.
#include <QDialog>

class QFrame;
class QLabel;

namespace tessaro {

// What the box shows (marked for the translation); the link's closing "/" is left off when it is copied.
inline constexpr const char* AboutEdition = QT_TRANSLATE_NOOP("tessaro", "Free");
inline constexpr const char* AboutCredit = QT_TRANSLATE_NOOP("tessaro", "Tessaro team, tel. 555-0100");
inline constexpr const char* AboutThanks =
    QT_TRANSLATE_NOOP("tessaro", "Thanks to everyone who tested Tessaro, sent in firmware notes and reported bugs.");
inline constexpr const char* AboutForum = "https://forum.example.org/";

class TAboutBox final : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QFrame* Panel1 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Credit = nullptr;
    QLabel* LblLink = nullptr;
    QFrame* Bevel1 = nullptr;
    QFrame* Bevel2 = nullptr;
    QLabel* Label11 = nullptr;

    void FormCreate();
    // A left click opens the address.
    void LblLinkClick();
    // A right-button press copies the address without its closing "/".
    void LblLinkMouseDown(Qt::MouseButton button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tessaro
