// The window's dialogs: files, the certificate and its password, the questions it asks.
#include "editor_window.h"
#include "window_parts.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

namespace efin {

namespace {

// The platform's own file dialogs.
class QtFileDialogs : public IFileDialogs {
 public:
  // Returns the chosen path, or nothing when the user cancels. Nothing is written here; the caller
  // does the saving.
  std::optional<std::string> Save(QWidget* parent, const std::string& proposedName,
                                  const std::string& folder) override {
    QFileDialog dialog(parent, QStringLiteral("Salvar"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without an extension gains one: "evento" comes back as "evento.xml".
    dialog.setDefaultSuffix(QStringLiteral("xml"));
    dialog.setNameFilters(
        {QStringLiteral("Arquivos XML (*.xml)"), QStringLiteral("Todos os arquivos (*)")});
    // A file that exists is replaced only once the user says so (the dialog's usual question).
    // The drive root of the original has no counterpart here unless the platform has drives.
    QString start = QString::fromStdString(folder);
    // Reached when the caller has no folder to offer, as ChooseSaveFile does while none is stored.
    if (start.isEmpty())
      start = QDir(QStringLiteral("c:/")).exists() ? QStringLiteral("c:/") : QDir::homePath();
    dialog.setDirectory(start);
    // A bare name is looked up in the dialog's current directory, so this follows setDirectory.
    dialog.selectFile(QString::fromStdString(proposedName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
  }

  std::optional<std::string> Open(QWidget* parent, const std::string& folder) override {
    const QString path = QFileDialog::getOpenFileName(
        parent, QStringLiteral("Abrir"),
        folder.empty() ? QDir::homePath() : QString::fromStdString(folder),
        QStringLiteral("Arquivos XML (*.xml);;Todos os arquivos (*)"));
    // Qt reports a cancelled dialog as an empty path; it becomes nullopt so that callers test one
    // thing only.
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  }

  bool Confirm(QWidget* parent, const QString& title, const QString& question) override {
    // No is the default button, so pressing Enter without reading does not agree; only Yes returns
    // true.
    return QMessageBox::question(parent, title, question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  }
  void Warn(QWidget* parent, const QString& title, const QString& text) override {
    QMessageBox::warning(parent, title, text);
  }
  // The buttons carry their own captions, so the answer is found by comparing the clicked button's
  // pointer. Whatever is neither save nor discard, closing the box included, counts as cancel, so
  // no work is dropped by accident.
  CloseAnswer AskDiscard(QWidget* parent) override {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Documento não salvo"),
                    QStringLiteral("Descartar o documento não salvo?"), QMessageBox::NoButton,
                    parent);
    QPushButton* save = box.addButton(QStringLiteral("Salvar"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("Descartar"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    box.exec();
    if (box.clickedButton() == save) return CloseAnswer::kSave;
    if (box.clickedButton() == discard) return CloseAnswer::kDiscard;
    return CloseAnswer::kCancel;
  }

  StaleAnswer AskStaleTables(QWidget* parent) override {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Salvar"),
                    QStringLiteral("As tabelas mudaram depois de 1.Novo. Gerar o documento de novo "
                                   "antes de salvar?"),
                    QMessageBox::NoButton, parent);
    QPushButton* regenerate =
        box.addButton(QStringLiteral("Gerar e salvar"), QMessageBox::AcceptRole);
    QPushButton* built = box.addButton(QStringLiteral("Salvar o anterior"), QMessageBox::NoRole);
    box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    // Enter picks the choice that brings the document in line with the tables before it is saved.
    box.setDefaultButton(regenerate);
    box.exec();
    if (box.clickedButton() == regenerate) return StaleAnswer::kRegenerate;
    if (box.clickedButton() == built) return StaleAnswer::kSaveBuilt;
    return StaleAnswer::kCancel;
  }

  std::optional<std::string> Folder(QWidget* parent, const std::string& current) override {
    const QString path = QFileDialog::getExistingDirectory(
        parent, QStringLiteral("Pasta do pacote de esquemas"),
        current.empty() ? QDir::homePath() : QString::fromStdString(current));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  }

  std::optional<std::string> Certificate(QWidget* parent, const std::string& last) override {
    const QString path = QFileDialog::getOpenFileName(
        parent, QStringLiteral("Certificado digital"),
        last.empty() ? QDir::homePath() : QString::fromStdString(last),
        QStringLiteral("Certificados A1 (*.pfx *.p12);;Todos os arquivos (*)"));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  }

  // Tells a cancelled dialog from an empty password: cancelling gives nullopt, while OK on an
  // empty field gives an empty string, which the caller goes on with.
  std::optional<std::string> Password(QWidget* parent) override {
    bool ok = false;
    QString typed = QInputDialog::getText(parent, QStringLiteral("Assinar"),
                                          QStringLiteral("Senha do certificado:"),
                                          QLineEdit::Password, QString(), &ok);
    if (!ok) return std::nullopt;
    std::string password = typed.toStdString();
    // Overwrites the characters in this QString after the conversion; done before it, the returned
    // password would be spaces.
    typed.fill(QChar(' '));
    return password;
  }
};

}  // namespace

// The class is local to this file, so this is how other code obtains one; the caller owns the
// result.
std::unique_ptr<IFileDialogs> PlatformFileDialogs() {
  return std::make_unique<QtFileDialogs>();
}

bool EditorWindow::ConfirmSignWithErrors(int errors) {
  return dialogs_->Confirm(
      this, QStringLiteral("Assinar"),
      QStringLiteral("O documento tem %1 erro(s). Assinar mesmo assim?").arg(errors));
}

void EditorWindow::ShowProblem(const std::string& text) {
  dialogs_->Warn(this, QString::fromStdString(spec_.nomeEvento), QString::fromStdString(text));
}


// Asks for the certificate file, then its password; cancelling either gives nullopt and leaves the
// stored path as it was. The password is not tried here, so the path is remembered even if the
// password later proves wrong. The password goes only into the returned value, not into the
// settings.
std::optional<IEditorView::CertificateChoice> EditorWindow::ChooseCertificate() {
  QSettings settings;
  // The stored value is the certificate file itself rather than its folder, so the dialog opens
  // where it lies. With nothing stored the string is empty and the dialog falls back to the home
  // folder.
  const auto path =
      dialogs_->Certificate(this, StoredText(kCertificateKey, nullptr).value_or(QString()).toStdString());
  if (!path) return std::nullopt;
  auto password = dialogs_->Password(this);
  if (!password) return std::nullopt;
  settings.setValue(kCertificateKey, QString::fromStdString(*path));
  return CertificateChoice{*path, std::move(*password)};
}

// Translates the dialogs' answer into the view interface's own enum, so callers of IEditorView
// need not know IFileDialogs. Any value not matched by a case ends as kCancel.
IEditorView::StaleTables EditorWindow::AskStaleTables() {
  switch (dialogs_->AskStaleTables(this)) {
    case IFileDialogs::StaleAnswer::kRegenerate:
      return StaleTables::kRegenerate;
    case IFileDialogs::StaleAnswer::kSaveBuilt:
      return StaleTables::kSaveBuilt;
    case IFileDialogs::StaleAnswer::kCancel:
      break;
  }
  return StaleTables::kCancel;
}

// True means the user accepts losing the edits; the caller must not read the other file on false.
bool EditorWindow::ConfirmDiscardEdits() {
  return dialogs_->Confirm(this, QString::fromStdString(spec_.nomeEvento),
                           QStringLiteral("As tabelas têm mudanças que não estão num documento "
                                          "salvo. Ler outro arquivo e descartá-las?"));
}

std::optional<std::string> EditorWindow::ChooseSaveFile(const std::string& proposedName) {
  auto path =
      dialogs_->Save(this, proposedName,
                     StoredText(kFolderKey, nullptr).value_or(QString()).toStdString());
  // The folder is stored as soon as a file is chosen, before anything is written, so it stays
  // remembered even if the save then fails.
  if (path) RememberFolder(*path);
  return path;
}

// Picks the file to open from three sources: a path already waiting in pendingOpen_ is used
// without a dialog; otherwise the dialog starts at near, or at the remembered folder when near is
// empty.
std::optional<std::string> EditorWindow::ChooseOpenFile(const std::string& near) {
  if (pendingOpen_) {
    auto path = std::move(pendingOpen_);
    // Moving from an optional leaves it engaged, so without the reset the next call would skip the
    // dialog and return a leftover path.
    pendingOpen_.reset();
    RememberFolder(*path);
    return path;
  }
  auto path = dialogs_->Open(
      this, !near.empty() ? near : StoredText(kFolderKey, nullptr).value_or(QString()).toStdString());
  if (path) RememberFolder(*path);
  return path;
}

// Keeps only the folder: "/dados/x.xml" stores "/dados", and a relative path is made absolute
// first. The default QSettings depends on the organization and application names, which RunEditor
// sets before it creates the window.
void EditorWindow::RememberFolder(const std::string& path) {
  QSettings().setValue(kFolderKey, QFileInfo(QString::fromStdString(path)).absolutePath());
}

// Closes at once when nothing is unsaved; otherwise the user's answer decides. Each path that may
// close accepts the event and returns, so whatever reaches the end keeps the window open.
void EditorWindow::closeEvent(QCloseEvent* event) {
  if (!commands_.Unsaved()) {
    event->accept();
    return;
  }
  switch (dialogs_->AskDiscard(this)) {
    case IFileDialogs::CloseAnswer::kDiscard:
      event->accept();
      return;
    case IFileDialogs::CloseAnswer::kSave:
      // Tables typed into with no document yet: the document is built from them first.
      if (form_->Document() == nullptr) NovoClick();
      SalvarClick();
      // SalvarClick reports nothing back, and the user may cancel its file dialog, so success is
      // read from Unsaved(). If it still holds, the close is refused and the edits stay on screen.
      if (!commands_.Unsaved()) {
        event->accept();
        return;
      }
      break;
    case IFileDialogs::CloseAnswer::kCancel:
      break;
  }
  event->ignore();
}

}  // namespace efin
