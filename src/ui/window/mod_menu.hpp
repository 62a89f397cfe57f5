#pragma once
// The 工具 menu's mod package items: "创建模组…" makes a .tmod of the open file's changes against the file as it
// was opened; "应用模组…" shows what a .tmod would do to the open file and, when the user agrees, applies it as
// one step of the history.
#include <QDialog>

class QLineEdit;
class QPlainTextEdit;

namespace tessaro {

class TfrmMain;

// Title, author and description of a mod being made.
class TModInfoDialog final : public QDialog {
    Q_OBJECT
public:
    explicit TModInfoDialog(QWidget* parent = nullptr);
    QLineEdit* Title = nullptr;
    QLineEdit* Author = nullptr;
    QPlainTextEdit* Description = nullptr;
};

// Adds both items to the 工具 menu (made by InstallGallery, which runs first).
void InstallModItems(TfrmMain& window);

} // namespace tessaro
