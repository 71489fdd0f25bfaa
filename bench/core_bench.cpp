// Document core scaling: N accounts built, saved, loaded and read through the evtMovOpFin
// binding, beside the same phases done with raw libxml2 calls. Prints the cost per item.
// The raw save writes a temporary file, syncs it and renames it into place, as ours does, so
// the two differ only in what the core adds. Each size runs several rounds, raw and binding
// alternating, and keeps each phase's fastest: on a shared machine the noise only adds time.
// The heap keeps what a document frees, so neither side pays for pages the other gave back to
// the system (a page fault costs microseconds on a virtual machine; which side met them
// depended on the order of the runs).

#include "allocator.h"
#include "bench_util.h"
#include "evtMovOpFinv1_0_1.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace efin::evtMovOpFinv1_0_1;
using efin::bench::Seconds;
using efin::bench::Stopwatch;

const char* kNs = "http://www.eFinanceira.gov.br/schemas/evtMovOpFin/v1_0_1";

// Fills one account as the default form fills its one item.
void FillConta(TXMLConta& conta) {
  TXMLMedJudic& med = conta.MedJudic().Add();
  med.SetNumProcJud("20160488");
  med.SetVara(1);
  med.SetSecJud(2);
  med.SetSubSecJud("3");
  med.SetDtConcessao("4");
  med.SetDtCassacao("5");
  TXMLInfoConta& info = conta.InfoConta();
  info.Reportavel().Add().SetPais("Brasil");
  info.SetTpConta("20160488");
  info.SetSubTpConta("1");
  info.SetTpNumConta("2");
  info.SetNumConta("3");
  info.SetTpRelacaoDeclarado(4);
  info.Intermediario().SetGIIN("1");
  info.Intermediario().SetTpNI(2);
  info.Intermediario().SetNIIntermediario("3");
  info.SetNoTitulares("5");
  info.SetDtEncerramentoConta("6");
  info.Fundo().SetGIIN("1");
  info.Fundo().SetCNPJ("2222222");
  TXMLBalancoConta& b = info.BalancoConta();
  b.SetTotCreditos("1");
  b.SetTotDebitos("2");
  b.SetTotCreditosMesmaTitularidade("3");
  b.SetTotDebitosMesmaTitularidade("4");
  b.SetVlrUltDia("5");
  TXMLPgtosAcum& p = info.PgtosAcum().Add();
  p.TpPgto().Add("1");
  p.SetTotPgtosAcum("2");
}

// Reads every value of one account; returns a checksum so nothing is optimised away.
std::size_t ReadConta(TXMLConta& conta) {
  std::size_t sum = 0;
  TXMLMedJudic& med = conta.MedJudic().Item(0);
  sum += med.NumProcJud().size() + med.Vara() + med.SecJud() + med.SubSecJud().size() +
         med.DtConcessao().size() + med.DtCassacao().size();
  TXMLInfoConta& info = conta.InfoConta();
  sum += info.Reportavel().Item(0).Pais().size() + info.TpConta().size() +
         info.SubTpConta().size() + info.TpNumConta().size() + info.NumConta().size() +
         info.TpRelacaoDeclarado();
  sum += info.Intermediario().GIIN().size() + info.Intermediario().TpNI() +
         info.Intermediario().NIIntermediario().size();
  sum += info.NoTitulares().size() + info.DtEncerramentoConta().size();
  sum += info.Fundo().GIIN().size() + info.Fundo().CNPJ().size();
  TXMLBalancoConta& b = info.BalancoConta();
  sum += b.TotCreditos().size() + b.TotDebitos().size() + b.TotCreditosMesmaTitularidade().size() +
         b.TotDebitosMesmaTitularidade().size() + b.VlrUltDia().size();
  TXMLPgtosAcum& p = info.PgtosAcum().Item(0);
  sum += p.TpPgto().Text(0).size() + p.TotPgtosAcum().size();
  return sum;
}

// ---- the same tree with raw libxml2 calls ----

xmlNodePtr Child(xmlNodePtr parent, const char* name) {
  return xmlNewChild(parent, parent->ns, BAD_CAST name, nullptr);
}
void Value(xmlNodePtr parent, const char* name, const char* text) {
  xmlNewTextChild(parent, parent->ns, BAD_CAST name, BAD_CAST text);
}

void RawConta(xmlNodePtr movOpFin) {
  xmlNodePtr conta = Child(movOpFin, "Conta");
  xmlNodePtr med = Child(conta, "MedJudic");
  for (auto [n, v] : {std::pair{"NumProcJud", "20160488"},
                      {"Vara", "1"},
                      {"SecJud", "2"},
                      {"SubSecJud", "3"},
                      {"dtConcessao", "4"},
                      {"dtCassacao", "5"}})
    Value(med, n, v);
  xmlNodePtr info = Child(conta, "infoConta");
  Value(Child(info, "Reportavel"), "Pais", "Brasil");
  for (auto [n, v] : {std::pair{"tpConta", "20160488"},
                      {"subTpConta", "1"},
                      {"tpNumConta", "2"},
                      {"numConta", "3"},
                      {"tpRelacaoDeclarado", "4"}})
    Value(info, n, v);
  xmlNodePtr inter = Child(info, "Intermediario");
  Value(inter, "GIIN", "1");
  Value(inter, "tpNI", "2");
  Value(inter, "NIIntermediario", "3");
  Value(info, "NoTitulares", "5");
  Value(info, "dtEncerramentoConta", "6");
  xmlNodePtr fundo = Child(info, "Fundo");
  Value(fundo, "GIIN", "1");
  Value(fundo, "CNPJ", "2222222");
  xmlNodePtr bal = Child(info, "BalancoConta");
  for (auto [n, v] : {std::pair{"totCreditos", "1"},
                      {"totDebitos", "2"},
                      {"totCreditosMesmaTitularidade", "3"},
                      {"totDebitosMesmaTitularidade", "4"},
                      {"vlrUltDia", "5"}})
    Value(bal, n, v);
  xmlNodePtr pg = Child(info, "PgtosAcum");
  Value(pg, "tpPgto", "1");
  Value(pg, "totPgtosAcum", "2");
}

// Reads the text of every leaf below `node`, as the binding's readers do.
std::size_t RawWalk(xmlNodePtr node) {
  std::size_t sum = 0;
  for (xmlNodePtr c = node->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (c->children != nullptr && c->children->type == XML_TEXT_NODE &&
        c->children->next == nullptr) {
      xmlChar* t = xmlNodeGetContent(c);
      sum += static_cast<std::size_t>(xmlStrlen(t));
      xmlFree(t);
    } else {
      sum += RawWalk(c);
    }
  }
  return sum;
}

std::size_t HeapInUse() {
  return mallinfo2().uordblks + mallinfo2().hblkhd;
}

struct Phases {
  double build = 0, save = 0, load = 0, read = 0;
  std::size_t loadBytes = 0;
  // Keeps the fastest of each phase.
  void Best(const Phases& other) {
    if (build == 0) {
      *this = other;
      return;
    }
    build = std::min(build, other.build);
    save = std::min(save, other.save);
    load = std::min(load, other.load);
    read = std::min(read, other.read);
  }
};

Phases Binding(int n, const std::string& path) {
  Phases ph;
  std::size_t check = 0;
  {
    Stopwatch sw;
    auto doc = NovoEFinanceira();
    doc.Document().SetEncoding("UTF-8");
    TXMLContaList& contas = doc->EvtMovOpFin().MesCaixa().MovOpFin().Conta();
    for (int i = 0; i < n; ++i) FillConta(contas.Add());
    ph.build = sw.Elapsed();
    Stopwatch save;
    doc.Document().SaveToFile(path);
    ph.save = save.Elapsed();
  }
  // 100,000 accounts pass the default limit meant for real event files.
  auto load = [&] {
    return efin::core::LoadEventDocument<TXMLEFinanceira>(path, std::size_t{1} << 30);
  };
  auto readAll = [&check](auto& doc) {
    TXMLContaList& contas = doc->EvtMovOpFin().MesCaixa().MovOpFin().Conta();
    for (int i = 0; i < contas.Count(); ++i) check += ReadConta(contas.Item(i));
  };
  {
    // The heap is left in the state a second file would find it.
    auto first = load();
    readAll(first);
  }
  const std::size_t before = HeapInUse();
  Stopwatch loading;
  auto doc = load();
  ph.load = loading.Elapsed();
  ph.loadBytes = HeapInUse() - before;
  Stopwatch read;
  readAll(doc);
  ph.read = read.Elapsed();
  if (check == 0) std::puts("");
  return ph;
}

Phases Raw(int n, const std::string& path) {
  Phases ph;
  {
    Stopwatch sw;
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "eFinanceira", nullptr);
    xmlSetNs(root, xmlNewNs(root, BAD_CAST kNs, nullptr));
    xmlDocSetRootElement(doc, root);
    xmlNodePtr mov = Child(Child(Child(root, "evtMovOpFin"), "mesCaixa"), "movOpFin");
    for (int i = 0; i < n; ++i) RawConta(mov);
    ph.build = sw.Elapsed();
    Stopwatch save;
    const std::string temp = path + ".tmp";
    const bool saved = xmlSaveFormatFileEnc(temp.c_str(), doc, "UTF-8", 0) >= 0;
    const int fd = open(temp.c_str(), O_WRONLY | O_CLOEXEC);
    if (!saved || fd < 0 || fsync(fd) != 0 || close(fd) != 0 ||
        std::rename(temp.c_str(), path.c_str()) != 0) {
      std::puts("raw save failed");
      std::exit(1);
    }
    ph.save = save.Elapsed();
    xmlFreeDoc(doc);
  }
  {
    xmlDocPtr first = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    if (first != nullptr && RawWalk(xmlDocGetRootElement(first)) == 0) std::puts("");
    xmlFreeDoc(first);
  }
  const std::size_t before = HeapInUse();
  Stopwatch load;
  xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
  if (doc == nullptr) {
    std::puts("raw load failed");
    std::exit(1);
  }
  ph.load = load.Elapsed();
  ph.loadBytes = HeapInUse() - before;
  Stopwatch read;
  const std::size_t check = RawWalk(xmlDocGetRootElement(doc));
  ph.read = read.Elapsed();
  if (check == 0) std::puts("");
  xmlFreeDoc(doc);
  return ph;
}

}  // namespace

int main(int argc, char** argv) {
  efin::core::TuneAllocatorForLargeDocuments();  // as the editors and efin start
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  std::vector<int> sizes = {1000, 10000, 100000};
  if (argc > 1) sizes.clear();  // the sizes named, for profiling
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("efin-core-bench-" + std::to_string(getpid()) + ".xml"))
                               .string();
  std::printf(
      "Document core scaling: cost per account item (microseconds, fastest of several rounds), "
      "binding vs raw libxml2\n");
  std::printf("%8s  %-6s %10s %10s %10s %10s   %s\n", "N", "", "build", "save", "load", "read",
              "heap after load (MB)");
  for (int n : sizes) {
    // A first run of each side is not counted, and each loads its file twice timing the second,
    // so neither pays for first-touch memory or for the heap its own build left behind.
    Raw(n, path);
    Binding(n, path);
    Phases r, b;
    const int rounds = n <= 10000 ? 7 : 3;
    for (int k = 0; k < rounds; ++k) {
      r.Best(Raw(n, path));
      b.Best(Binding(n, path));
    }
    auto row = [&](const char* what, const Phases& p) {
      std::printf("%8d  %-6s %10.3f %10.3f %10.3f %10.3f   %.1f\n", n, what, p.build / n * 1e6,
                  p.save / n * 1e6, p.load / n * 1e6, p.read / n * 1e6, p.loadBytes / 1048576.0);
    };
    row("bind", b);
    row("raw", r);
    std::printf("%8s  %-6s %10.2f %10.2f %10.2f %10.2f   %.2f\n", "", "ratio", b.build / r.build,
                b.save / r.save, b.load / r.load, b.read / r.read,
                static_cast<double>(b.loadBytes) / static_cast<double>(r.loadBytes));
  }
  std::filesystem::remove(path);
  return 0;
}
