#pragma once

// "Semestre e-Financeira": a semester run from one window. Every event file below a folder,
// what the ledger says of each and the semester at a glance above them; the actions are the
// filing library's calls, the same efin makes. Long work runs beside the window, with a bar
// and "Cancelar".

#include "corrections.h"
#include "semester_view.h"
#include "signing.h"

#include <QMainWindow>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTableWidget;

namespace efin {

class SemesterModel;

// What the window asks of the world outside, replaced by tests.
struct SemesterParts {
  std::function<std::string()> chooseFolder;                // "" when none was chosen
  std::function<std::vector<std::string>()> chooseReturns;  // the authority's return files
  // The certificate and its password; nothing when the clerk gave none.
  std::function<std::optional<std::pair<std::string, std::string>>()> chooseCertificate;
  std::function<std::string()> chooseReport;  // a .pdf or .csv to write; "" for none
  // Starts `program` on `file`; with `validate`, the editor validates it at once ("--validar").
  std::function<void(const std::string& program, const std::string& file, bool validate)> openInEditor;
  std::function<std::string()> now;  // the log's time stamp
};

class SemesterWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit SemesterWindow(SemesterParts parts = {});
  ~SemesterWindow() override;

  // Reads the semester of `folderOrLedger` (beside the window; Busy() meanwhile).
  void OpenFolder(const std::string& folderOrLedger);
  void ChooseAndOpen();
  bool Busy() const { return worker_.joinable() && !finished_; }
  // The actions, on the files selected (or, with none, on the whole semester).
  void Validate();
  void Sign();
  void MakeBatches();
  void ReadReturns();
  void Rectify();
  void Exclude();
  void MakeClosing();
  void OpenInEditor() { OpenInEditor(false); }
  void OpenInEditor(bool validate);
  void WriteReport();
  void Cancel();

  // What the window shows, for tests and the report.
  const filing::Semester& Semester() const { return semester_; }
  QTableView* Files() const { return files_; }
  QTableWidget* OverviewTable() const { return overview_; }
  QComboBox* StateFilter() const { return stateFilter_; }
  QComboBox* MonthFilter() const { return monthFilter_; }
  QComboBox* EventFilter() const { return eventFilter_; }
  QLineEdit* Search() const { return search_; }
  QString LogText() const;
  QString ClosingText() const;
  // The entries the table shows now (filters applied), in its order.
  std::vector<const filing::SemesterEntry*> Shown() const;
  // Selects the shown rows whose file names end with `name`.
  void SelectFile(const std::string& name);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Log(const std::string& line);
  void Refresh();
  void SetBusy(bool busy, const QString& what);
  // Runs `work` beside the window; `done` then runs on the window's thread.
  void RunBeside(const QString& what,
                 std::function<void(const std::atomic<bool>& cancel,
                                    const std::function<void(std::size_t, std::size_t)>& progress)>
                     work,
                 std::function<void()> done);
  std::vector<const filing::SemesterEntry*> Selected() const;
  // The selection, or the whole semester when nothing is selected.
  std::vector<const filing::SemesterEntry*> Chosen() const;
  const filing::SemesterEntry* One(const char* action);
  // Reads the semester again, after an action changed its files or ledger.
  void Reread();
  std::string EditorOf(std::string_view event) const;
  // Writes a rectification or exclusion made for `action` into `folder` and opens it in `editor`,
  // or says why not.
  void SaveCorrection(const char* action, filing::Correction& made, const std::string& folder,
                      const std::string& editor, const char* then);

  SemesterParts parts_;
  std::string opened_;
  filing::Semester semester_;
  std::unique_ptr<signing::Signer> signer_;  // asked once per session; the password never kept
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> finished_{true};
  std::vector<QPushButton*> actions_;
  QTableWidget* overview_ = nullptr;
  QLabel* closing_ = nullptr;
  QComboBox *stateFilter_ = nullptr, *monthFilter_ = nullptr, *eventFilter_ = nullptr;
  QLineEdit* search_ = nullptr;
  SemesterModel* model_ = nullptr;
  QSortFilterProxyModel* proxy_ = nullptr;
  QTableView* files_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QLabel* busyLabel_ = nullptr;
};

// The program: `semester-editor [PASTA | recibos.csv]`.
int RunSemesterEditor(int argc, char** argv);

}  // namespace efin
