#pragma once

// The semester's rules over what a folder of event files holds: the facts each file gives
// (gathered by FactsOfFile, on any thread), and CheckSemester over them, the findings efin
// conferir says (and the semester window shows).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editions.h"

namespace efin::filing {

// What the semester's checks need of one file.
struct EventFacts {
  std::string_view event;  // the registry's name of it, which lasts
  std::string path, id, cnpj;
  std::string dtInicio, dtFim;              // an opening's or a closing's
  std::string anoMesCaixa;                  // a movement's
  std::string ppMonth;                      // a pension movement's anoMesCaixa
  std::string annualYear;                   // an annual movement's anoCaixa
  bool openingHasPP = false;                // an opening's AberturaPP
  // A closing's counts of the pension files per month and the annual files per year (v1_2_2),
  // and its 0/1 indicators of them (v1_5_0; "" when it says none).
  std::map<std::string, long long> ppCounts, annualCounts;
  std::string ppIndicator, annualIndicator;
  std::map<std::string, long long> counts;  // a closing's files per month (v1_2_2)
  std::string signer, signerCnpj;           // the holder of a signature that verifies
  std::string_view version;                 // the edition's
  layouts::EditionState state = layouts::EditionState::k_producao;
  bool rectifying = false;        // indRetificacao 2 or 3: it stands for a file sent before
  std::string quotedReceipt;      // the receipt a rectification or an exclusion quotes
  std::string declarado;          // a movement's NIDeclarado
  std::string withMovement;       // a v1_5_0 closing's FechamentoMovOpFin indicator
  bool nothingToDeclare = false;  // a v1_5_0 closing's nadaADeclarar
  // Whom it declares (ideDeclarado: NIDeclarado, NomeDeclarado), for a person to find it.
  std::string person, personName;
  enum class Signature { kSigned, kUnsigned, kInvalid } signature = Signature::kUnsigned;
  // What the file's own validation and signature gave: (error?, text).
  std::vector<std::pair<bool, std::string>> findings;
};

// What a file gave: its facts, or why it could not be read at all.
struct FileFacts {
  std::string unreadable;  // "ARQUIVO: erro: ..." ("" when it was read)
  EventFacts facts;        // `event` empty when it is no event the program knows
};
// The facts of the file `path` (`shown` as messages name it): its validation and signature,
// and what the semester's rules need of it.
FileFacts FactsOfFile(const std::string& path);

// One finding of the semester: an error or a warning, what, in which file ("" the semester as
// a whole) and, where it tells this file's case apart, a detail (a month, an id).
struct SemesterFinding {
  bool error;
  std::string what, file, detail;
};
// The semester's rules over `events` (and the ledgers beside their files).
std::vector<SemesterFinding> CheckSemester(const std::vector<EventFacts>& events);

}  // namespace efin::filing
