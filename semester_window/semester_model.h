#pragma once

// The table of the semester's files, and the filters over it.

#include "semester_view.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <string>
#include <vector>

namespace efin {

class SemesterModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kFile, kEvent, kMonth, kId, kDeclarant, kVersion, kSignature, kFindings, kState, kCount };
  explicit SemesterModel(QObject* parent) : QAbstractTableModel(parent) {}
  // Shows `entries` (which outlive the model's use of them); `folder` is left off each file.
  void Show(const std::vector<filing::SemesterEntry>* entries, const std::string& folder);
  const filing::SemesterEntry* At(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const std::vector<filing::SemesterEntry>* entries_ = nullptr;
  std::string folder_;
};

// The rows a clerk asked for: by state, period and event, and a search by id, name, CPF/CNPJ.
class SemesterFilter : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit SemesterFilter(QObject* parent) : QSortFilterProxyModel(parent) {}
  // "" for any.
  void Set(const std::string& state, const std::string& period, const std::string& event,
           const std::string& search);

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

 private:
  std::string state_, period_, event_, search_;
};

}  // namespace efin
