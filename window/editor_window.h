#pragma once

#include "commands.h"
#include "schema_package.h"
#include "event_form.h"
#include "form_layout.h"
#include "row_help.h"

#include <QCoreApplication>
#include <QMainWindow>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCloseEvent;
class QComboBox;
class QDateTime;
class QDragEnterEvent;
class QDropEvent;
class QKeySequence;
class QLocale;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QToolButton;
class QTreeWidgetItem;
class QUndoStack;

namespace efin {

class FieldGrid;
class Preview;

// The save and open dialogs, replaceable so tests answer them without a window of their own.
class IFileDialogs {
 public:
  virtual ~IFileDialogs() = default;
  // Both start in `folder` ("" : the platform's usual place).
  virtual std::optional<std::string> Save(QWidget* parent, const std::string& proposedName,
                                          const std::string& folder) = 0;
  virtual std::optional<std::string> Open(QWidget* parent, const std::string& folder) = 0;
  // Asks "Descartar o documento não salvo?" when the window closes.
  enum class CloseAnswer { kSave, kDiscard, kCancel };
  virtual CloseAnswer AskDiscard(QWidget* parent) = 0;
  // A folder (the authority's schema package), starting at `current`.
  virtual std::optional<std::string> Folder(QWidget* parent, const std::string& current) = 0;
  // A certificate file (.pfx/.p12), starting at the last one chosen.
  virtual std::optional<std::string> Certificate(QWidget* parent, const std::string& last) = 0;
  // The certificate's password, typed masked.
  virtual std::optional<std::string> Password(QWidget* parent) = 0;
  // "As tabelas mudaram depois de 1.Novo. Gerar o documento de novo antes de salvar?"
  enum class StaleAnswer { kRegenerate, kSaveBuilt, kCancel };
  virtual StaleAnswer AskStaleTables(QWidget* parent) = 0;
  // A yes/no question; true for yes.
  virtual bool Confirm(QWidget* parent, const QString& title, const QString& question) = 0;
  // A failure shown where the user looks.
  virtual void Warn(QWidget* parent, const QString& title, const QString& text) = 0;
};

// The log's time stamp: `locale`'s short date, a blank and its long time without the time zone;
// at exactly 00:00:00 the date alone. Names of months and weekdays come out as `locale` writes
// them.
std::string LocaleTimeStamp(const QDateTime& at, const QLocale& locale);
// The same with explicit patterns (Qt's date and time format letters).
std::string LocaleTimeStamp(const QDateTime& at, const QLocale& locale, const QString& datePattern,
                            const QString& timePattern);

// The system's local time as its regional settings write it.
class SystemTimeStamp : public ITimeStamp {
 public:
  std::string Now() const override;
};

// What the window reaches the outside through; each null part is replaced by the real one
// (the platform's dialogs, the system clock, the embedded browser).
struct WindowParts {
  std::unique_ptr<IFileDialogs> dialogs;
  std::unique_ptr<ITimeStamp> clock;
  Preview* preview = nullptr;  // the window takes it over
};

// The main window of every editor: information page, event tab built from `spec`, and the
// "Como Comprar?" page. The button handlers run the plain commands.
class EditorWindow : public QMainWindow, private IEditorView {
  Q_OBJECT
 public:
  EditorWindow(FormSpec spec, std::unique_ptr<IEventForm> form, WindowParts parts = {},
         QWidget* parent = nullptr);
  // A window over an editor of several layout versions, starting with `version` ("": the
  // first); the "Leiaute" choice beside the buttons switches between them.
  EditorWindow(std::vector<LayoutEdition> editions, const std::string& version, WindowParts parts = {},
         QWidget* parent = nullptr);
  ~EditorWindow() override;

  IEventForm& Form() { return *form_; }
  // Puts the declarant's identification remembered from the last file saved (in any editor)
  // into the rows that ask for it.
  void UseProfile();
  FieldTables& Tables() { return tables_; }
  // A page of the event's tabs is built when it first comes to the front. Builds every page not
  // built yet (for whatever walks all the widgets, such as a guide's screenshots).
  void BuildHiddenPages();
  // The grid of `table`, its page built if it was not yet; null for a table the form lacks.
  FieldGrid* Grid(const std::string& table);
  // Opens `path` as "Abrir" would, without its dialog (a file named on the command line or
  // dropped on the window).
  void OpenFile(const std::string& path);

 public slots:
  void NovoClick();          // "1.Novo"
  void AbrirClick();          // "Abrir"
  void SalvarClick();           // "2.Salvar"
  void LimparCamposClick();           // "Limpar Campos"
  void ValidarClick();           // "Validar"
  void AssinarClick();           // "Assinar"
  void CarregarClick();          // "Carregar" (forms whose "Abrir" only shows the file)
  void GerarIdClick();           // "Gerar Id"
  void EscolherEsquemasClick();  // chooses the schema package's folder
  void ChooseLayout(int index);  // the "Leiaute" choice

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QStringList ignoredSettings_;  // stored values that could not be used, said once in the log
  std::optional<std::string> ChooseSaveFile(const std::string& proposedName) override;
  std::optional<std::string> ChooseOpenFile(const std::string& near = "") override;
  void ShowPage(int index) override;
  void ShowFile(const std::string& path) override;
  void UseLedger(const filing::Ledger& ledger) override;
  void AppendLog(const std::string& line) override;
  void ShowFindings(const std::vector<ShownFinding>& findings) override;
  std::optional<CertificateChoice> ChooseCertificate() override;
  bool SwitchLayout(const std::string& version) override;
  bool ConfirmSignWithErrors(int errors) override;
  void ShowProblem(const std::string& text) override;
  StaleTables AskStaleTables() override;
  bool ConfirmDiscardEdits() override;
  void ShowRow(const ShownFinding& at) override;
  // Brings the grid `table`, the item `items` of its lists and the row `key` to the front.
  void GoToRow(const std::string& table, const std::string& key, const std::vector<int>& items);
  // The editor's caption, then the file and a "*" while the work is unsaved.
  void UpdateTitle();
  // Replaces the form, its tables and the event tab with those of edition `index`; the values
  // of the tables both have (outside lists) go along when `carryValues`.
  // Returns the elements whose values had no place in the edition (when carrying them).
  std::vector<std::string> ChangeEdition(std::size_t index, bool carryValues);
  // Brings the page, row and value cell of a finding's table to the front.
  void GoToFinding(QTreeWidgetItem* item);
  void UseSchemaFolder(const std::string& folder);

  QWidget* BuildInformationPage();
  // The information page's pictures, drawn the first time the page comes to the front.
  void DrawInformationPictures();
  QWidget* BuildEventTab();
  QWidget* BuildBuyPage();
  QTabWidget* BuildPageControl(const PageControlSpec& spec);
  // Fills `page`, a tab made empty by BuildPageControl, the first time it is needed.
  void BuildPage(QWidget* page);
  // The bar above a list page: "Item k de n" and the buttons that move, add and remove items.
  QWidget* BuildItemBar(int list);
  // Runs one bar button with every pending edit committed first and the pages refreshed after.
  void ActOnItems(int list, void (EditorWindow::*act)(int));
  void PreviousItem(int list);
  void NextItem(int list);
  void AddItem(int list);
  void DuplicateItem(int list);
  // "Colar itens": the clipboard's spreadsheet block as new items of `list`.
  void PasteItems(int list);
  void RemoveItem(int list);
  // Shows the tables of the items now shown and brings every item bar up to date.
  void ShowItems();
  FieldGrid* AddGrid(const std::string& tableName, const std::string& accessibleName, int keyWidth);
  QPushButton* AddButton(QWidget* bar, const char* name, const QString& caption,
                         void (EditorWindow::*handler)(), const QKeySequence& shortcut = {});
  // Remembers the folder of a file the user chose, for the next dialog.
  void RememberFolder(const std::string& path);
  // Runs one command with every pending edit committed first and the grids refreshed after.
  void Run(void (EditorCommands::*command)());

  std::vector<LayoutEdition> editions_;
  std::size_t edition_ = 0;
  FormSpec spec_;
  std::unique_ptr<IEventForm> form_;
  FieldTables tables_;
  std::unique_ptr<IFileDialogs> dialogs_;
  std::unique_ptr<ITimeStamp> clock_;
  EditorCommands commands_;

  QTabWidget* pageControl25_ = nullptr;
  QPlainTextEdit* memo1_ = nullptr;
  QTreeWidget* findings_ = nullptr;
  QLabel* schemaLabel_ = nullptr;
  QComboBox* layoutBox_ = nullptr;
  std::unique_ptr<validation::SchemaPackage> package_;
  std::optional<std::string> pendingOpen_;  // a file to open without the dialog
  Preview* preview_ = nullptr;
  std::vector<FieldGrid*> grids_;
  struct Unbuilt {
    const PageControlSpec* control;
    const PageSpec* page;
  };
  std::map<QWidget*, Unbuilt> unbuilt_;  // tabs still empty, and what they will hold
  RowHelps helps_;           // what each row of the form shown holds
  QUndoStack* undo_ = nullptr;  // the user's value edits since the last command or item change
  QLabel* hint_ = nullptr;   // the help of the focused grid's row, under the tables
  struct ItemBar {
    int list;
    QWidget* bar;
    QLabel* label;
    std::array<QToolButton*, 6> buttons;  // previous, next, add, duplicate, remove, paste
  };
  std::vector<ItemBar> bars_;
};

// The version in production among `editions` (the newest, for an event with none in production
// yet): what a first start opens; the others stay a choice away in "Leiaute".
std::string ProductionVersion(const std::vector<LayoutEdition>& editions);
// The layout version a start without a choice opens: the one last chosen in this editor, when it
// still edits it, else the one in production. Decided before the window is made, so a start
// builds one edition's tab, not two.
std::string StartingVersion(const std::vector<LayoutEdition>& editions);

// Installs Qt's own Portuguese (Brazil) texts, whatever the system language: every text of
// ours is Portuguese. Returns false when the translations are not installed.
bool InstallPortugueseTranslations(QCoreApplication& app);

// Starts the application with the window maximized; returns the exit code. Understands
// `--help`, `--version`, `--leiaute VERSAO` (else the version last chosen in this editor, else
// the first) and one XML file to open as "Abrir" would.
int RunEditor(int argc, char** argv, std::vector<LayoutEdition> editions);

}  // namespace efin
