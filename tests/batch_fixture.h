#pragma once

// The semester a test signs and packs: its event files made from the goldens and signed with
// the declarant's certificate (or another's), the batches a folder holds, and the authority's
// returns as a test forges them, signed by xmlsec1 with the key it is told.

#include "ledger.h"
#include "test_certificates.h"
#include "test_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace efin::testing::batches {

using namespace efin::testing;

inline const std::string kEfin = EFIN_BINARY;
inline const char* const kOtherDeclarant = "34567891000184";

inline std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// One event file of a case: the golden it is made from, its id's last digits, and what is
// changed in it before signing.
struct EventFile {
  const char* golden;
  int id;
  const char* month = nullptr;      // the movement's anoMesCaixa
  const char* declarant = nullptr;  // another cnpjDeclarante
  bool sign = true;
  const char* pfx = nullptr;  // another certificate than the declarant's
};

inline std::string IdOf(int n) {
  std::string digits = std::to_string(n);
  return "ID" + std::string(18 - digits.size(), '0') + digits;
}

// The ids of each batch file of `folder`, in the order they stand there.
inline std::map<std::string, std::vector<std::string>> BatchesIn(const std::string& folder) {
  std::map<std::string, std::vector<std::string>> out;
  if (!std::filesystem::exists(folder)) return out;
  const std::regex evento("<evento id=\"([^\"]+)\">");
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string text = ReadFile(e.path());
    auto& ids = out[e.path().filename()];
    for (auto m = std::sregex_iterator(text.begin(), text.end(), evento);
         m != std::sregex_iterator(); ++m)
      ids.push_back((*m)[1]);
  }
  return out;
}

class Batches : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_ = new TempDir;
    WritePkcs12(keys_->Path("c.pfx"), {});
    TestCertificate other;
    other.holder = std::string("OUTRA EMPRESA LTDA:") + kOtherDeclarant;
    WritePkcs12(keys_->Path("o.pfx"), other);
  }
  static void TearDownTestSuite() {
    delete keys_;
    keys_ = nullptr;
  }
  // The files of `events` in the folder "eventos", signed where they say so (each with its
  // declarant's certificate); their paths.
  std::vector<std::string> Make(const std::vector<EventFile>& events) {
    std::vector<std::string> files;
    std::map<std::string, std::vector<std::string>> toSign;  // by certificate
    std::filesystem::create_directories(dir.Path("eventos"));
    for (const EventFile& e : events) {
      std::string text = ReadFile(DataFile(e.golden));
      auto replace = [&](const std::string& from, const std::string& to) {
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size()))
          text.replace(at, from.size(), to);
      };
      replace("ID000000000000000001", IdOf(e.id));
      if (e.month != nullptr)
        replace("<anoMesCaixa>202601</anoMesCaixa>",
                std::string("<anoMesCaixa>") + e.month + "</anoMesCaixa>");
      if (e.declarant != nullptr)
        replace("<cnpjDeclarante>11222333000181</cnpjDeclarante>",
                std::string("<cnpjDeclarante>") + e.declarant + "</cnpjDeclarante>");
      const std::string path = dir.Path("eventos/" + IdOf(e.id) + ".xml");
      WriteFile(path, text);
      files.push_back(path);
      if (e.sign)
        toSign[e.pfx != nullptr ? e.pfx : e.declarant != nullptr ? "o.pfx" : "c.pfx"].push_back(
            Quote(path));
    }
    for (const auto& [pfx, quoted] : toSign) {
      std::string list;
      for (const std::string& f : quoted) list += " " + f;
      const CommandRun signedRun =
          RunCommand("EFIN_SENHA=senha-de-teste " + kEfin + " sign --cert " +
                     Quote(keys_->Path(pfx)) + " --password-env EFIN_SENHA --in-place" + list);
      EXPECT_EQ(signedRun.code, 0) << signedRun.out;
    }
    return files;
  }
  inline static TempDir* keys_ = nullptr;
  TempDir dir;
};

inline const char* const kMovement = "editions/movement-v1_2_1/realistic.xml";


// The returns, as the authority writes them.

// The moment `seconds` from now, as an xs:dateTime in UTC.
inline std::string FromNow(long seconds) {
  const std::time_t t = std::time(nullptr) + seconds;
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// When the authority processes what a test sends: an hour after now.
inline std::string Processed() {
  return FromNow(3600);
}

// A retornoEvento document for the event `id`: accepted with `receipt`, or refused with one
// occurrence when `receipt` is empty.
inline std::string EventReturn(const std::string& id, const std::string& receipt,
                        const std::string& declarant = "11222333000181",
                        const std::string& returnId = "IDRET0000000000001",
                        const std::string& processed = Processed()) {
  std::string status =
      receipt.empty()
          ? "<status><cdRetorno>1</cdRetorno><descRetorno>Erro</"
            "descRetorno><dadosRegistroOcorrenciaEvento>"
            "<ocorrencias><tipo>1</tipo><localizacaoErroAviso>/eFinanceira/evtMovOpFin/"
            "ideDeclarado</localizacaoErroAviso>"
            "<codigo>MS0030</codigo><descricao>Declarado não cadastrado</descricao></ocorrencias>"
            "</dadosRegistroOcorrenciaEvento></status>"
          : "<status><cdRetorno>0</cdRetorno><descRetorno>Sucesso</descRetorno></"
            "status><dadosReciboEntrega>"
            "<numeroRecibo>" +
                receipt + "</numeroRecibo></dadosReciboEntrega>";
  return "<eFinanceira "
         "xmlns=\"http://www.eFinanceira.gov.br/schemas/retornoEvento/v1_2_0\"><retornoEvento "
         "id=\"" +
         returnId + "\"><identificacaoEmpresaDeclarante><cnpjEmpresaDeclarante>" + declarant +
         "</cnpjEmpresaDeclarante></"
         "identificacaoEmpresaDeclarante><dadosRecepcaoEvento><dhProcessamento>" +
         processed + "</dhProcessamento><tipoEvento>001</tipoEvento><idEvento>" + id + "</idEvento><hash>x</hash></dadosRecepcaoEvento>" + status +
         "</retornoEvento></eFinanceira>";
}

// The asynchronous batch's return holding `events` (retornoEvento documents).
inline std::string BatchReturn(const std::vector<std::string>& events,
                        const std::string& declarant = "11222333000181",
                        const std::string& status =
                            "<cdResposta>2</cdResposta><descResposta>Lote processado</descResposta>") {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<eFinanceira "
      "xmlns=\"http://www.eFinanceira.gov.br/schemas/"
      "retornoLoteEventosAssincrono/v1_0_0\"><retornoLoteEventosAssincrono "
      "id=\"IDLOTE000000000001\"><cnpjDeclarante>" +
      declarant + "</cnpjDeclarante><status>" + status + "</status>";
  if (!events.empty()) out += "<retornoEventos>";
  for (std::size_t k = 0; k < events.size(); ++k)
    out += "<evento id=\"ID" + std::string(17, '0') + std::to_string(k + 1) + "\">" + events[k] +
           "</evento>";
  if (!events.empty()) out += "</retornoEventos>";
  return out + "</retornoLoteEventosAssincrono></eFinanceira>\n";
}

// The synchronous batch's return holding `events`.
inline std::string SyncBatchReturn(const std::vector<std::string>& events) {
  std::string out =
      "<eFinanceira xmlns=\"http://www.eFinanceira.gov.br/schemas/retornoLoteEventos/v1_2_0\">"
      "<retornoLoteEventos id=\"IDLOTE000000000002\"><ideTransmissor><IdTransmissor>"
      "11222333000181</IdTransmissor></ideTransmissor><status><cdStatus>0</cdStatus>"
      "<descRetorno>OK</descRetorno></status><retornoEventos>";
  for (std::size_t k = 0; k < events.size(); ++k)
    out += "<evento id=\"ID" + std::string(17, '0') + std::to_string(k + 1) + "\">" + events[k] +
           "</evento>";
  return out + "</retornoEventos></retornoLoteEventos></eFinanceira>";
}


// Tests of what the ledger may believe: returns read, packs made, corrections written.

class Ledgers : public Batches {
 protected:
  // `text` signed with the certificate of `pfx`, its reference "#id" on the id of `element`.
  std::string Signed(std::string text, const std::string& element, const std::string& id,
                     const std::string& pfx = "c.pfx") {
    text.insert(text.rfind("</eFinanceira>"), SignatureTemplate(id));
    return XmlsecSign(text, keys_->Path(pfx), element, dir.Path(""));
  }
  // efin recibos of `text`, as one return file, with `options`; stdout and stderr together.
  CommandRun Receipts(const std::string& text, const std::string& options = "") {
    WriteFile(dir.Path("retorno.xml"), text);
    return RunCommand(kEfin + " recibos --livro " + Quote(ledger) + " " + options + " " +
                      Quote(dir.Path("retorno.xml")) + " 2>&1");
  }
  std::string Pack(const std::vector<EventFile>& events, const std::string& options = "") {
    std::string list;
    for (const std::string& f : Make(events)) list += " " + Quote(f);
    const CommandRun run =
        RunCommand(kEfin + " lote " + options + " --saida " + Quote(dir.Path("lotes")) + list + " 2>&1");
    EXPECT_EQ(run.code, 0) << run.out;
    return run.out;
  }
  std::string ledger = dir.Path("eventos/recibos.csv");
};


}  // namespace efin::testing::batches
