/*
 * Connects the two mod items of the tools menu to the session and the job runner. Each click first
 * passes ReadyForMods and takes what it needs on the interface thread: the chosen path and a
 * TState copy of the session's file. It then starts a job whose worker fills shared results, and
 * the completion callback reads them inside RunGuarded. Creating reopens the file from disk,
 * checks its CRC and compares it with the copy. Applying does a dry run on a copy, asks the user
 * with Summary's text, and only then runs the real application as a session edit job.
 */
#include "ui/window/mod_menu.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>

#include <algorithm>
#include <memory>

#include "core/edit/kind_check.hpp"
#include "core/edit/mod_apply.hpp"
#include "core/edit/mod_package.hpp"
#include "core/inspect/mod_create.hpp"
#include "core/io/errors.hpp"
#include "core/io/files.hpp"
#include "ui/common/jobs.hpp"
#include "ui/common/outcomes.hpp"
#include "ui/common/translations.hpp"
#include "ui/common/ui_text.hpp"
#include "ui/window/main_window.hpp"

namespace tessaro {
namespace {

// Only marked for translation here; each use passes it through QCoreApplication::translate when
// the file dialog opens.
const char* const ModFilter = QT_TRANSLATE_NOOP("tessaro", "Mod package (*.tmod)|*.tmod");

// The open file's resources are listed, and no job holds the session; otherwise says why not.
bool ReadyForMods(TfrmMain& window) {
    TSession& session = window.Session();
    const TState& state = session.State();
    // Busy is thrown rather than answered with false, so the check leaves through the caller's
    // RunGuarded.
    if (session.Busy()) throw TSessionBusy();
    // A negative index from FindChunk means the file has no ANIM chunk at all.
    if (FindChunk(state, "ANIM") < 0) {
        ShowOutcome(window.Prompts(), TOutcome::AnimNotFound);
        return false;
    }
    // The file has an ANIM chunk, but the listed resources belong to it only when AnimChunk equals
    // its index; any other listed chunk, or none, is turned away.
    if (state.AnimChunk != FindChunk(state, "ANIM")) {
        window.Prompts().Show(TMessageKind::Plain, QStringLiteral("Tessaro"),
                              QCoreApplication::translate("tessaro", "Open the ANIM node to list its resources first"));
        return false;
    }
    return true;
}

// Surrounding whitespace is dropped before conversion; toStdString yields UTF-8, so the mod's text
// fields hold UTF-8 bytes.
std::string Utf8(const QString& text) { return text.trimmed().toStdString(); }

void CreateModClick(TfrmMain& window) {
    RunGuarded(window.Prompts(), [&window] {
        if (!ReadyForMods(window)) return;
        TModInfoDialog dialog(&window);
        // A cancelled dialog ends the command before any path is asked for.
        if (dialog.exec() != QDialog::Accepted) return;
        const TModInfo info{Utf8(dialog.Title->text()), Utf8(dialog.Author->text()),
                            Utf8(dialog.Description->toPlainText())};
        const TState& state = window.Session().State();
        // The title as a file name: no folder separators, nothing hidden.
        QString name = dialog.Title->text().trimmed();
        // For example, a title of "../a/b" becomes ".._a_b" here, and the loop below strips the
        // leading dots to "_a_b".
        name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
        while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
        // The proposal sits in the opened file's folder; a title that is empty or only dots leaves
        // nothing, so "mod.tmod" is proposed.
        const QString proposed = FromPath(FolderOf(state.LoadedPPM.FileName)) + QStringLiteral("/") +
                                 (name.isEmpty() ? QStringLiteral("mod") : name) + QStringLiteral(".tmod");
        QString chosen = window.Prompts().ChooseSaveFile(QCoreApplication::translate("tessaro", ModFilter), QString(), proposed);
        // An empty path ends the command without starting a job.
        if (chosen.isEmpty()) return;
        // The test ignores case: "x.TMOD" is kept as it is, while "x" becomes "x.tmod".
        if (!chosen.endsWith(QStringLiteral(".tmod"), Qt::CaseInsensitive)) chosen += QStringLiteral(".tmod");
        // The file as it was opened is read again from its place, and must still be that file; the changes
        // are the session's state as it stands. Both are compared on the worker.
        auto modded = std::make_shared<TState>(window.Session().FileCopy());
        // Shared by the worker, which fills it, and the completion callback, which only reads it;
        // the shared pointer keeps it alive across both.
        auto made = std::make_shared<TModCreateResult>();
        // Converted here so that the worker captures only plain values and shared pointers, no Qt
        // strings.
        const std::string path = ToPath(chosen);
        window.Jobs().Start(
            [modded, made, info, path](TJobRunner::TJob&) {
                TState base;
                const std::string& opened = modded->LoadedPPM.FileName;
                RequireNotAnInput(path, {opened});
                // A failed open and a CRC that no longer matches the one recorded at load end in
                // the same TFailure, so no package is built from a base that differs from the
                // opened file.
                if (Open(base, opened) != TOutcome::Done || base.LoadedPPM.CRC != modded->LoadedPPM.CRC)
                    throw TFailure("\"" + opened + "\" is no longer the file that was opened; a mod is made of the "
                                   "changes against the file as it was opened");
                *made = BuildModPackage(base, *modded, info);
                // With no entries nothing is written, so the chosen file is neither created nor
                // overwritten; the callback reports that case.
                if (!made->Package.Entries.empty()) WriteModPackage(path, made->Package);
            },
            [&window, made, chosen](std::exception_ptr failure, bool stopped) {
                // A stopped job shows nothing, and the partly filled result is dropped with the
                // callback.
                if (stopped) return;
                RunGuarded(window.Prompts(), [&] {
                    // A worker failure is rethrown here, on the interface thread, under
                    // RunGuarded.
                    if (failure) std::rethrow_exception(failure);
                    QString text;
                    if (made->Package.Entries.empty()) {
                        text = QCoreApplication::translate("tessaro", "No resource differs from the file as it was opened: no mod was written.");
                    } else {
                        size_t flags = 0;
                        // The bool adds one for each flag entry, and every other entry counts as a
                        // replacement; for example, 5 entries with 2 flags report 3 replacements
                        // and 2 data flags.
                        for (const TModEntry& e : made->Package.Entries) flags += e.Change == TModChange::Flag;
                        text = QCoreApplication::translate("tessaro", "Mod written to %1: %2 replacements, %3 data flags.")
                                   .arg(chosen)
                                   .arg(made->Package.Entries.size() - flags)
                                   .arg(flags);
                    }
                    // Left-out lines are added whether or not a package was written.
                    if (!made->LeftOut.empty()) {
                        text += QStringLiteral("\n\n") + QCoreApplication::translate("tessaro", "Left out:");
                        for (const std::string& line : made->LeftOut) text += QStringLiteral("\n") + FromPath(line);
                    }
                    window.Prompts().Show(TMessageKind::Information, QStringLiteral("Tessaro"), text);
                });
            });
    });
}

// What the dry run found, for the question before the mod is applied.
QString Summary(const TModPackage& package, const TModApplyResult& result) {
    QString text;
    // Title and author form the first line only when at least one is set, giving "T by A", "by A"
    // or "T"; with neither, the text opens with the base line.
    if (!package.Title.empty()) text += QString::fromStdString(package.Title);
    if (!package.Author.empty()) text += (text.isEmpty() ? QString() : QStringLiteral(" ")) +
                                         QCoreApplication::translate("tessaro", "by %1").arg(QString::fromStdString(package.Author));
    if (!text.isEmpty()) text += QStringLiteral("\n");
    text += QCoreApplication::translate("tessaro", "Made from %1 (CRC %2).")
                .arg(FromPath(package.Base.File), QString::fromStdString(HexText(package.Base.CRC, 8)));
    for (const std::string& note : package.Notes) text += QStringLiteral("\n") + QString::fromStdString(note);
    // Applied and Differs entries both count as applying; for example, 10 entries with 6 Applied,
    // 1 Differs and 2 Present read "7 of 10 changes apply (1 to …). 2 already made in this file."
    text += QStringLiteral("\n\n") + QCoreApplication::translate("tessaro", "%1 of %2 changes apply").arg(result.Count(TModEntryStatus::Applied) +
                                                                       result.Count(TModEntryStatus::Differs))
                                          .arg(package.Entries.size());
    if (const size_t differs = result.Count(TModEntryStatus::Differs))
        text += QCoreApplication::translate("tessaro", " (%1 to resources that differ from the mod's base)").arg(differs);
    text += QStringLiteral(".");
    if (const size_t present = result.Count(TModEntryStatus::Present))
        text += QStringLiteral(" ") + QCoreApplication::translate("tessaro", "%1 already made in this file.").arg(present);
    QStringList missing, refused;
    // result.Entries is indexed in step with package.Entries, so the result must hold one entry
    // per package entry.
    for (size_t i = 0; i < package.Entries.size(); ++i) {
        const TModEntry& e = package.Entries[i];
        QString name = QString::fromStdString(HexText(e.Number, 4));
        // Occurrence is zero-based and left out when zero, so the second occurrence of a number
        // shows as "#2".
        if (e.Occurrence) name += QStringLiteral(" #%1").arg(e.Occurrence + 1);
        if (result.Entries[i].Status == TModEntryStatus::NotFound) missing << name;
        if (result.Entries[i].Status == TModEntryStatus::Refused)
            refused << name + QStringLiteral(": ") + FromPath(result.Entries[i].Note);
    }
    if (!missing.isEmpty()) {
        // At most 30 missing numbers are listed before the trailing mark; refused entries, each
        // with its note, stop at 20.
        const int shown = 30;
        text += QStringLiteral("\n") + QCoreApplication::translate("tessaro", "Numbers not found: %1").arg(missing.mid(0, shown).join(QStringLiteral(", ")));
        if (missing.size() > shown) text += QStringLiteral(", …");
    }
    if (!refused.isEmpty()) {
        text += QStringLiteral("\n") + QCoreApplication::translate("tessaro", "Refused:") + QStringLiteral("\n") + refused.mid(0, 20).join('\n');
        if (refused.size() > 20) text += QStringLiteral("\n…");
    }
    // The room of the whole mod, tested once as the save needs it.
    const int64_t freeBytes = std::max<int64_t>(result.Room, 0);
    text += QStringLiteral("\n");
    // Fits alone chooses the warning; a negative Room is shown as 0 free bytes.
    if (!result.Fits)
        text += QCoreApplication::translate("tessaro", "No free space in PPM! The mod adds %1 bytes to the ANIM chunk; %2 bytes are free.")
                    .arg(result.Growth)
                    .arg(freeBytes);
    else if (result.Growth > 0)
        text += QCoreApplication::translate("tessaro", "Room needed: %1 bytes of %2 free.").arg(result.Growth).arg(freeBytes);
    else if (result.Growth < 0)
        text += QCoreApplication::translate("tessaro", "Room needed: none; the ANIM chunk becomes %1 bytes shorter.").arg(-result.Growth);
    else
        text += QCoreApplication::translate("tessaro", "Room needed: none.");
    return text;
}

// Turns the dry run's result into one of three outcomes: an error when any entry is refused, a
// plain note when nothing applies, or the confirmation that starts the real application.
void ApplyChecked(TfrmMain& window, std::shared_ptr<const TModPackage> package, const TModApplyResult& dry) {
    const QString summary = Summary(*package, dry);
    // A refusal wins over everything else: nothing is applied, even where other entries would
    // apply.
    if (dry.Refused()) {
        window.Prompts().Show(TMessageKind::Error, QStringLiteral("Tessaro"),
                              summary + QStringLiteral("\n\n") + QCoreApplication::translate("tessaro", "Nothing was applied."));
        return;
    }
    if (dry.NothingToApply()) {
        window.Prompts().Show(TMessageKind::Plain, QStringLiteral("Tessaro"),
                              summary + QStringLiteral("\n\n") +
                                  QCoreApplication::translate("tessaro", "Nothing to apply: no change of the mod finds a resource to change in this file."));
        return;
    }
    // Escape and closing the box choose Cancel.
    if (!window.Prompts().AskConfirm(nullptr, TMessageKind::Question, QCoreApplication::translate("tessaro", "Apply mod"),
                                     summary, QCoreApplication::translate("tessaro", "Apply")))
        return;
    // One step of the history, made on the worker: one undo takes all of it back.
    auto job = window.Session().BeginApplyMod(package);
    // The success callback reads job->Result from the real run, and the failure callback rethrows
    // under RunGuarded; both capture the window by reference.
    RunSessionJob(
        window.Jobs(), window.Session(), job,
        [&window, job, package] {
            RunGuarded(window.Prompts(), [&] {
                const TModApplyResult& result = job->Result;
                // The real run's own result is checked here, not the dry run's, and a refusal is
                // shown with the summary of that result.
                if (result.Refused()) {
                    window.Prompts().Show(TMessageKind::Error, QStringLiteral("Tessaro"),
                                          Summary(*package, result) + QStringLiteral("\n\n") + QCoreApplication::translate("tessaro", "Nothing was applied."));
                    return;
                }
                std::vector<std::string> missing;
                // Only entries that received a Row and whose JFIF state is Missing are listed, by
                // the package entry's File.
                for (size_t i = 0; i < package->Entries.size(); ++i)
                    if (result.Entries[i].Row && result.Entries[i].Jfif == TJfifState::Missing)
                        missing.push_back(package->Entries[i].File);
                if (!missing.empty())
                    window.Prompts().Show(TMessageKind::Plain, QStringLiteral("Tessaro"),
                                          QString::fromStdString(JfifMissingWarning(missing)));
            });
        },
        [&window](const std::exception_ptr& failure) {
            RunGuarded(window.Prompts(), [&] { std::rethrow_exception(failure); });
        },
        TJobKind::Edit);
}

void ApplyModClick(TfrmMain& window) {
    RunGuarded(window.Prompts(), [&window] {
        if (!ReadyForMods(window)) return;
        const QString chosen = window.Prompts().ChooseOpenFile(QCoreApplication::translate("tessaro", ModFilter), QString(), QString());
        if (chosen.isEmpty()) return;
        // Read, checked and tried on a copy on the worker; the question follows here.
        auto copy = std::make_shared<TState>(window.Session().FileCopy());
        // Filled on the worker and handed on through the callback; the dry run works on the TState
        // copy made above, never on the session's own state.
        auto package = std::make_shared<TModPackage>();
        auto dry = std::make_shared<TModApplyResult>();
        const std::string path = ToPath(chosen);
        window.Jobs().Start(
            [copy, package, dry, path](TJobRunner::TJob& job) {
                *package = ReadModPackage(path);
                *dry = ApplyModPackage(*copy, *package, {.DryRun = true}, job.Progress());
            },
            [&window, package, dry](std::exception_ptr failure, bool stopped) {
                // A stopped dry run asks nothing and applies nothing.
                if (stopped) return;
                RunGuarded(window.Prompts(), [&] {
                    if (failure) std::rethrow_exception(failure);
                    // The package pointer is passed on, so the real job shares the package that
                    // the dry run read.
                    ApplyChecked(window, package, *dry);
                });
            },
            // The first half of the application: stopping it drops what the user asked for.
            TJobKind::Edit);
    });
}

} // namespace

// The fields are children of the dialog, so Qt deletes them with it; the public pointers are valid
// for the dialog's life.
TModInfoDialog::TModInfoDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ModInfoDialog"));
    setWindowTitle(QCoreApplication::translate("tessaro", "Create mod"));
    auto* form = new QFormLayout(this);
    Title = new QLineEdit(this);
    Title->setObjectName(QStringLiteral("ModTitle"));
    // The line edits cap title and author at 200 characters; the description has no such cap and
    // is cut in the OK handler instead.
    Title->setMaxLength(200);
    Author = new QLineEdit(this);
    Author->setObjectName(QStringLiteral("ModAuthor"));
    Author->setMaxLength(200);
    Description = new QPlainTextEdit(this);
    Description->setObjectName(QStringLiteral("ModDescription"));
    form->addRow(QCoreApplication::translate("tessaro", "Title:"), Title);
    form->addRow(QCoreApplication::translate("tessaro", "Author:"), Author);
    form->addRow(QCoreApplication::translate("tessaro", "Description:"), Description);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // The schema's limit, which the line edits hold to already.
        if (Description->toPlainText().size() > 10000) Description->setPlainText(Description->toPlainText().left(10000));
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

void InstallModItems(TfrmMain& window) {
    // The menu is found by object name; when it is absent, an untitled menu is added and given its
    // text through KeepText.
    QMenu* tools = window.menuBar()->findChild<QMenu*>(QStringLiteral("ToolsMenu"));
    if (!tools) {
        tools = window.menuBar()->addMenu(QString());
        KeepText(tools, TTextRole::Text, QT_TRANSLATE_NOOP("tessaro", "工具"));
    }
    // The separator divides the two mod items from what the menu already holds.
    tools->addSeparator();
    auto* create = tools->addAction(QString());
    KeepText(create, TTextRole::Text, QT_TRANSLATE_NOOP("tessaro", "创建模组…"));
    create->setObjectName(QStringLiteral("CreateMod"));
    // The window is the connection's context, so the connection ends with the window; the lambda
    // holds the window by reference.
    QObject::connect(create, &QAction::triggered, &window, [&window] { CreateModClick(window); });
    auto* apply = tools->addAction(QString());
    KeepText(apply, TTextRole::Text, QT_TRANSLATE_NOOP("tessaro", "应用模组…"));
    apply->setObjectName(QStringLiteral("ApplyMod"));
    QObject::connect(apply, &QAction::triggered, &window, [&window] { ApplyModClick(window); });
}

} // namespace tessaro
