/*
 * Presents the semester's entries as a flat, read-only table and filters its rows. SemesterModel
 * borrows the entry vector given to Show and reads it whenever the view asks for a cell, so a
 * changed vector needs another Show. SemesterFilter sits on top as a proxy and tests each source
 * row through At, using the entry itself rather than the cell text.
 */
#include "semester_model.h"

#include "semester_report.h"

#include <QBrush>
#include <QColor>

namespace efin {

// The pointer is swapped between the reset calls so that views drop their old indexes. The folder
// gets a closing slash so that it matches only whole folder names: "/a/s1/" is not a prefix of
// "/a/s10/x.xml".
void SemesterModel::Show(const std::vector<filing::SemesterEntry>* entries, const std::string& folder) {
  beginResetModel();
  entries_ = entries;
  folder_ = folder;
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  endResetModel();
}

// Returns null for a row out of range or before the first Show, so callers must check. The sign is
// tested before the cast, which would turn -1 into a huge number.
const filing::SemesterEntry* SemesterModel::At(int row) const {
  if (entries_ == nullptr || row < 0 || static_cast<std::size_t>(row) >= entries_->size()) return nullptr;
  return &(*entries_)[static_cast<std::size_t>(row)];
}

// A valid parent is a cell, and cells have no children in a table, so both counts are 0 for it.
int SemesterModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || entries_ == nullptr ? 0 : static_cast<int>(entries_->size());
}

int SemesterModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kCount;
}

QVariant SemesterModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // Listed in the order of the Column enum, one text for each value before kCount; a new column
  // needs its header at the same position.
  static const char* const kHeaders[] = {"Arquivo", "Evento",  "Mês",     "Id",      "Declarante",
                                         "Versão",  "Assinatura", "Achados", "Situação"};
  return section >= 0 && section < kCount ? QString::fromUtf8(kHeaders[section]) : QVariant();
}

QVariant SemesterModel::data(const QModelIndex& index, int role) const {
  const filing::SemesterEntry* e = At(index.row());
  if (e == nullptr) return {};
  const filing::EventFacts& f = e->facts;
  // Red marks an invalid signature, at least one error, or a refused event, each in its own
  // column. Warnings alone stay uncoloured.
  if (role == Qt::ForegroundRole) {
    if (index.column() == kSignature && f.signature == filing::EventFacts::Signature::kInvalid)
      return QBrush(QColor(0xb0, 0x1c, 0x1c));
    if (index.column() == kFindings && e->errors > 0) return QBrush(QColor(0xb0, 0x1c, 0x1c));
    if (index.column() == kState && e->word.state == filing::FileState::kRefused)
      return QBrush(QColor(0xb0, 0x1c, 0x1c));
    return {};
  }
  if (role == Qt::ToolTipRole && index.column() == kState)
    return QString::fromStdString(filing::StateDetail(e->word));
  if (role == Qt::ToolTipRole && index.column() == kFindings) {
    QString tip;
    // Each finding ends with a newline, and `trimmed` takes off the last one.
    for (const auto& [error, text] : f.findings)
      tip += QString::fromUtf8((error ? "erro: " : "aviso: ") + text + "\n");
    return tip.isEmpty() ? QStringLiteral("sem achados") : tip.trimmed();
  }
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kFile: {
      std::string shown = f.path;
      // With folder "/s/2024/", the path "/s/2024/a.xml" shows as "a.xml"; a file outside the
      // folder keeps its full path.
      if (!folder_.empty() && shown.compare(0, folder_.size(), folder_) == 0) shown.erase(0, folder_.size());
      return QString::fromStdString(shown);
    }
    case kEvent: return QString::fromUtf8(f.event.data(), static_cast<int>(f.event.size()));
    case kMonth: return QString::fromStdString(filing::ShownPeriod(filing::PeriodOfFacts(f)));
    case kId: return QString::fromStdString(f.id);
    case kDeclarant: return QString::fromStdString(f.cnpj);
    case kVersion: return QString::fromUtf8(f.version.data(), static_cast<int>(f.version.size()));
    case kSignature: return QString::fromUtf8(filing::SignatureText(f.signature));
    case kFindings:
      // The error count is shown even when it is zero: 0 errors and 2 warnings give "0 erro(s), 2
      // aviso(s)".
      if (e->errors == 0 && e->warnings == 0) return QStringLiteral("—");
      return QString::fromUtf8((std::to_string(e->errors) + " erro(s)" +
                                (e->warnings > 0 ? ", " + std::to_string(e->warnings) + " aviso(s)" : ""))
                                   .c_str());
    case kState: return QString::fromStdString(filing::StateDetail(e->word));
    default: return {};
  }
}

// Stores all four criteria before invalidating, so the rows are tested once against the complete
// new set.
void SemesterFilter::Set(const std::string& state, const std::string& period, const std::string& event,
                         const std::string& search) {
  state_ = state;
  period_ = period;
  event_ = event;
  search_ = search;
  invalidateFilter();
}

bool SemesterFilter::filterAcceptsRow(int row, const QModelIndex&) const {
  // The cast is unchecked, so the source model must be a SemesterModel.
  const auto* model = static_cast<const SemesterModel*>(sourceModel());
  const filing::SemesterEntry* e = model != nullptr ? model->At(row) : nullptr;
  if (e == nullptr) return false;
  // Criteria combine with "and", and an empty one is skipped. The state is compared with
  // StateText, not with the StateDetail text the column shows, while the period uses the same
  // ShownPeriod text as its column.
  if (!state_.empty() && state_ != filing::StateText(e->word.state)) return false;
  if (!period_.empty() && period_ != filing::ShownPeriod(filing::PeriodOfFacts(e->facts))) return false;
  if (!event_.empty() && event_ != e->facts.event) return false;
  return filing::Matches(*e, search_);
}

}  // namespace efin
