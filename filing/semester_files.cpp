/*
 * Sorts what the operands name into files to read and entries left out, each of the latter with
 * its reason. FilesOf asks the system about each operand and hands folders to Walk, which calls
 * itself for subfolders and appends to the same Listing. A failure inside a folder becomes an
 * entry in notChecked and the walk goes on with the next name.
 */
#include "semester_files.h"

#include "file_target.h"
#include "ledger.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>

namespace efin::filing {

namespace {

// Ignores case and wants at least one character before the extension: "a.XML" passes, ".xml" alone
// does not.
bool XmlName(std::string_view name) {
  if (name.size() < 5) return false;
  std::string end(name.substr(name.size() - 4));
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".xml";
}

void Walk(const std::string& folder, int depth, Listing& out) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    out.notChecked.emplace_back(folder, "a pasta não pode ser lida: " + core::SystemError(errno));
    return;
  }
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  // Closed before the loop recurses, so nested folders don't each hold a handle open.
  closedir(dir);
  // readdir promises no order; sorting here keeps notChecked the same from run to run, since
  // FilesOf sorts only the files.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
    struct stat st {};
    // lstat describes a link itself; with stat, the branch for links would never be reached and
    // linked folders would be walked.
    if (lstat(path.c_str(), &st) != 0) {
      out.notChecked.emplace_back(path, "não pode ser lido: " + core::SystemError(errno));
    } else if (S_ISDIR(st.st_mode)) {
      // An operand is depth 0, so folders down to depth 16 are read and those below are reported.
      if (depth >= 16)
        out.notChecked.emplace_back(path, "pastas aninhadas fundo demais");
      else
        Walk(path, depth + 1, out);
    } else if (S_ISREG(st.st_mode)) {
      // The semester's ledger and its lock, read beside the events.
      if (name == kLedgerName || name == kLedgerLockName) continue;
      if (XmlName(name))
        out.files.push_back(path);
      else
        out.notChecked.emplace_back(path, "não é um arquivo .xml");
    } else if (S_ISLNK(st.st_mode)) {
      struct stat target {};
      if (stat(path.c_str(), &target) != 0)
        out.notChecked.emplace_back(
            path, errno == ELOOP ? "link simbólico em laço"
                                 : "link simbólico quebrado (" + core::SystemError(errno) + ")");
      else if (S_ISDIR(target.st_mode))
        out.notChecked.emplace_back(path, "link simbólico para uma pasta; não seguido");
      else if (!S_ISREG(target.st_mode))
        out.notChecked.emplace_back(path,
                                    "link simbólico para algo que não é um arquivo comum "
                                    "(um pipe ou um dispositivo)");
      else if (!XmlName(name))
        out.notChecked.emplace_back(path, "não é um arquivo .xml");
      else
        out.files.push_back(path);
    } else {
      out.notChecked.emplace_back(path,
                                  "não é um arquivo comum (um pipe, um soquete ou um "
                                  "dispositivo)");
    }
  }
}

}  // namespace

Listing FilesOf(const std::vector<std::string>& operands) {
  Listing out;
  for (const std::string& operand : operands) {
    struct stat st {};
    // stat follows links, so an operand that links to a folder is walked, unlike a link met inside
    // Walk.
    if (stat(operand.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      Walk(operand, 0, out);
    else
      out.files.push_back(operand);  // named on its own: read as it is, or said unreadable
  }
  std::sort(out.files.begin(), out.files.end());
  return out;
}

}  // namespace efin::filing
