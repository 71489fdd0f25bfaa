#pragma once

// What the semester window's files share: text between Qt and the libraries, and how many
// workers long work takes.

#include <QString>

#include <string>
#include <thread>

namespace efin::semester {

inline std::string Std(const QString& s) {
  return s.toUtf8().toStdString();
}
inline QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

inline std::size_t Workers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

}  // namespace efin::semester
