// Files from elsewhere, through the real "Abrir" of each loading editor, and saves that cannot
// succeed, through the real "2.Salvar": each ends with its log line and loses nothing.

#include "registry.h"
#include "test_certificates.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <libxml/tree.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <functional>

namespace {

using namespace efin::testing;

enum class Outcome { Loads, Fails };

struct HostileCase {
  const char* name;
  std::function<std::string(const TempDir&)> content;
  Outcome outcome;  // in sponsor-editor, which reads the sponsor files below
  // Where the file is, when it is not a plain file holding `content` (a device, a pipe).
  std::function<std::string(const TempDir&)> place = nullptr;
  std::size_t maxBytes = 0;  // the loading limit; 0 keeps the default
  // The file loads but a value cannot be read: the rows before it keep what they read.
  bool partlyRead = false;
};

constexpr std::size_t kSmallLimit = 4096;

const std::string kSponsorNs = "http://www.eFinanceira.gov.br/schemas/evtCadPatrocinado/v1_0_1";

// A complete sponsor event whose `nrRecibo` holds `nrRecibo` as written.
std::string SponsorWith(const std::string& nrRecibo, const std::string& prolog = "",
                        const std::string& rootAttributes = "") {
  return prolog + "<eFinanceira xmlns='" + kSponsorNs + "'" + rootAttributes +
         "><evtCadPatrocinado id='1'><ideEvento><indRetificacao>1</indRetificacao><nrRecibo>" +
         nrRecibo +
         "</nrRecibo><tpAmb>2</tpAmb><aplicEmi>2</aplicEmi></ideEvento></evtCadPatrocinado>"
         "</eFinanceira>";
}

std::string Bomb() {
  std::string dtd = "<!DOCTYPE eFinanceira [<!ENTITY a0 'lol'>";
  for (int i = 1; i <= 12; ++i) {
    dtd += "<!ENTITY a" + std::to_string(i) + " '";
    for (int k = 0; k < 10; ++k) dtd += "&a" + std::to_string(i - 1) + ";";
    dtd += "'>";
  }
  return SponsorWith("&a12;", "<?xml version='1.0'?>" + dtd + "]>");
}

std::string Deep(int depth) {
  std::string s = "<eFinanceira xmlns='" + kSponsorNs + "'><evtCadPatrocinado>";
  s.reserve(static_cast<std::size_t>(depth) * 7 + s.size());
  for (int i = 0; i < depth; ++i) s += "<a>";
  for (int i = 0; i < depth; ++i) s += "</a>";
  return s + "</evtCadPatrocinado></eFinanceira>";
}

std::string Utf16WithBom(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

const HostileCase kCases[] = {
    {"NotXml", [](const TempDir&) { return std::string("isto nao e XML"); }, Outcome::Fails},
    {"EmptyFile", [](const TempDir&) { return std::string(); }, Outcome::Fails},
    {"Truncated",
     [](const TempDir&) {
       const std::string full = SponsorWith("1");
       return full.substr(0, full.size() / 2);
     },
     Outcome::Fails},
    {"WrongRoot", [](const TempDir&) { return "<evtCadPatrocinado xmlns='" + kSponsorNs + "'/>"; },
     Outcome::Fails},
    {"RightRootWrongNamespace",
     [](const TempDir&) { return std::string("<eFinanceira xmlns='urn:outro'/>"); },
     Outcome::Fails},
    {"PrefixedRootRightNamespace",
     [](const TempDir&) {
       return "<e:eFinanceira xmlns:e='" + kSponsorNs +
              "'><e:evtCadPatrocinado id='1'><e:ideEvento><e:indRetificacao>1</e:indRetificacao>"
              "<e:tpAmb>2</e:tpAmb><e:aplicEmi>2</e:aplicEmi></e:ideEvento>"
              "</e:evtCadPatrocinado></e:eFinanceira>";
     },
     Outcome::Loads},
    {"ExternalEntityNamingALocalFile",
     [](const TempDir& dir) {
       WriteFile(dir.Path("segredo.txt"), "SEGREDO");
       return SponsorWith("&x;",
                          "<?xml version='1.0'?><!DOCTYPE eFinanceira [<!ENTITY x SYSTEM "
                          "'file://" +
                              dir.Path("segredo.txt") + "'>]>");
     },
     Outcome::Fails},
    {"DoctypeDeclaringAnotherId",
     [](const TempDir&) {
       return SponsorWith("1", "<!DOCTYPE eFinanceira [<!ATTLIST ideEvento id ID #IMPLIED>]>");
     },
     Outcome::Fails},
    {"EntityExpansionBomb", [](const TempDir&) { return Bomb(); }, Outcome::Fails},
    {"Nesting100000Deep", [](const TempDir&) { return Deep(100000); }, Outcome::Fails},
    {"Latin1Accents",
     [](const TempDir&) {
       return SponsorWith("S\xE3o Jos\xE9", "<?xml version='1.0' encoding='ISO-8859-1'?>");
     },
     Outcome::Loads},
    {"Utf16WithBom",
     [](const TempDir&) {
       return Utf16WithBom(SponsorWith("utf16", "<?xml version='1.0' encoding='UTF-16'?>"));
     },
     Outcome::Loads},
    {"InvalidUtf8", [](const TempDir&) { return SponsorWith("a\xC3\x28z"); }, Outcome::Fails},
    {"CommentInsideValue", [](const TempDir&) { return SponsorWith("1<!-- c -->2"); },
     Outcome::Fails, nullptr, 0, true},
    {"CdataValue", [](const TempDir&) { return SponsorWith("<![CDATA[a<b]]>"); }, Outcome::Loads},
    {"IdOnTheRoot", [](const TempDir&) { return SponsorWith("7", "", " id='99'"); },
     Outcome::Loads},
    {"Device", nullptr, Outcome::Fails, [](const TempDir&) { return std::string("/dev/zero"); }},
    {"Fifo", nullptr, Outcome::Fails,
     [](const TempDir& dir) {
       const std::string path = dir.Path("fifo.xml");
       mkfifo(path.c_str(), 0600);
       return path;
     }},
    {"Folder", nullptr, Outcome::Fails, [](const TempDir& dir) { return dir.Root().string(); }},
    {"MissingFile", nullptr, Outcome::Fails,
     [](const TempDir& dir) { return dir.Path("does-not-exist.xml"); }},
    {"OneByteOverTheLimit",
     [](const TempDir&) {
       const std::string doc = SponsorWith("1");
       return SponsorWith(std::string(kSmallLimit + 1 - doc.size() + 1, '1'));
     },
     Outcome::Fails, nullptr, kSmallLimit},
    {"ExactlyAtTheLimit",
     [](const TempDir&) {
       const std::string doc = SponsorWith("1");
       return SponsorWith(std::string(kSmallLimit - doc.size() + 1, '1'));
     },
     Outcome::Loads, nullptr, kSmallLimit},
};

void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileFile : public ::testing::TestWithParam<HostileCase> {
 protected:
  // The row's file: its content written into `dir`, or the place the row names.
  static std::string Place(const HostileCase& c, const TempDir& dir) {
    if (c.place) return c.place(dir);
    WriteFile(dir.Path("hostil.xml"), c.content(dir));
    return dir.Path("hostil.xml");
  }
};

TEST_P(HostileFile, AbrirEndsWithItsLineAndLosesNothing) {
  const HostileCase& c = GetParam();
  TempDir dir;
  const std::string path = Place(c, dir);
  if (!c.place) {
    if (c.maxBytes != 0) {
      // The row's file sits on the limit it tests.
      const auto size = std::filesystem::file_size(path);
      EXPECT_TRUE(size == c.maxBytes || size == c.maxBytes + 1) << size;
    }
  }

  for (const efin::events::EditorEntry& program : efin::events::Editors()) {
    const bool sponsor = program.event == "evtCadPatrocinado";
    Editor editor(program.spec(), program.form());
    if (c.maxBytes != 0) editor.form->SetMaxFileBytes(c.maxBytes);
    const bool reads = editor.form->Loads();
    editor.commands.Novo();
    const std::string docBefore = editor.DocumentText();
    const auto tablesBefore = editor.Snapshot();
    const std::size_t logBefore = editor.view.log.size();
    editor.view.openAnswers.push_back(path);
    const auto start = std::chrono::steady_clock::now();
    editor.commands.Abrir();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 1) std::printf("%s took %.2f s\n", c.name, seconds);

    ASSERT_EQ(editor.view.log.size(), logBefore + 1);
    const std::string& line = editor.view.log.back();
    const bool loaded = line.find("carregado com sucesso!") != std::string::npos;
    EXPECT_TRUE(loaded || line.find("Erro ao tentar carregar") != std::string::npos) << line;
    // Only sponsor-editor may read these files; the other loading editors refuse a foreign
    // namespace, and movement-editor only shows the file.
    const Outcome expected = !reads ? Outcome::Loads : sponsor ? c.outcome : Outcome::Fails;
    if (expected == Outcome::Loads) {
      EXPECT_TRUE(loaded) << editor.spec.nomeEvento;
    } else if (expected == Outcome::Fails) {
      EXPECT_FALSE(loaded) << editor.spec.nomeEvento;
    }
    for (const auto& row : editor.Snapshot())
      EXPECT_EQ(row.find("SEGREDO"), std::string::npos) << row;
    // Tables and document stay as they were unless the file was read into them.
    const bool keepsTables = !(reads && (loaded || (sponsor && c.partlyRead)));
    if (keepsTables) {
      EXPECT_EQ(editor.Snapshot(), tablesBefore) << editor.spec.nomeEvento;
      EXPECT_EQ(editor.DocumentText(), docBefore) << editor.spec.nomeEvento;
    } else {
      EXPECT_NE(editor.Snapshot(), tablesBefore) << editor.spec.nomeEvento;
    }
  }
}

// movement-editor's "Carregar" refuses every hostile file (none is a movement file) with its
// line, and changes neither a table nor the document.
TEST_P(HostileFile, CarregarRefusesAndChangesNothing) {
  const HostileCase& c = GetParam();
  TempDir dir;
  const std::string path = Place(c, dir);
  Editor editor(efin::events::EditorNamed("movement").spec(), efin::events::EditorNamed("movement").form());
  if (c.maxBytes != 0) editor.form->SetMaxFileBytes(c.maxBytes);
  editor.commands.Novo();
  const std::string docBefore = editor.DocumentText();
  const auto tablesBefore = editor.Snapshot();
  editor.view.openAnswers.push_back(path);
  editor.commands.Carregar();
  EXPECT_EQ(editor.view.log.end()[-2], Line(efin::loglines::AbrirFailed("Evento MovOpFin")));
  EXPECT_EQ(editor.Snapshot(), tablesBefore);
  EXPECT_EQ(editor.DocumentText(), docBefore);
}

// `efin validate` ends every hostile file with findings or an error line, never a crash.
TEST_P(HostileFile, EfinValidateExplainsItWithoutCrashing) {
  const HostileCase& c = GetParam();
  TempDir dir;
  const std::string path = Place(c, dir);
  const CommandRun run = RunCommand(std::string(EFIN_BINARY) + " validate '" + path + "'");
  const std::string& out = run.out;
  ASSERT_LT(run.code, 128) << "efin ended by a signal\n" << out;
  EXPECT_TRUE(run.code == 1 || run.code == 2) << run.code << "\n" << out;
  EXPECT_NE(out.find(": erro: "), std::string::npos) << out;
  EXPECT_EQ(out.find("SEGREDO"), std::string::npos) << out;
}

// Every subcommand of efin that reads a file ends over each hostile one with a status and a
// line, never on an uncaught exception, a signal or a wait without end; what it reads from a
// file it may not follow stays out.
TEST_P(HostileFile, EveryEfinCommandEndsWithAStatus) {
  const HostileCase& c = GetParam();
  TempDir dir;
  const std::string path = "'" + Place(c, dir) + "'";
  static TempDir* keys = [] {
    auto* made = new TempDir;
    WritePkcs12(made->Path("c.pfx"), TestCertificate{});
    WriteFile(made->Path("senha"), "senha-de-teste\n");
    chmod(made->Path("senha").c_str(), 0600);
    return made;
  }();
  const std::string efin = "timeout 60 " + std::string(EFIN_BINARY);
  const std::string out = "'" + dir.Path("saida") + "'";
  std::filesystem::create_directory(dir.Path("saida"));
  for (const std::string& command :
       {efin + " verify " + path, efin + " json " + path, efin + " conferir " + path,
        efin + " converter --leiaute v1_2_0 " + path,
        efin + " sign --cert '" + keys->Path("c.pfx") + "' --password-file '" + keys->Path("senha") +
            "' -o '" + dir.Path("assinado.xml") + "' " + path,
        efin + " gerar --evento evtCadPatrocinado --saida " + out + " " + path,
        efin + " gerar --csv --evento evtCadPatrocinado --saida " + out + " " + path}) {
    SCOPED_TRACE(command);
    const CommandRun run = RunCommand(command + " 2>&1");
    EXPECT_LE(run.code, 2) << run.out;
    EXPECT_EQ(run.out.find("terminate called"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("SEGREDO"), std::string::npos) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostileFileValues, EncodedValuesReachTheTablesAsUtf8) {
  TempDir dir;
  Editor editor(efin::events::EditorNamed("sponsor").spec(), efin::events::EditorNamed("sponsor").form());
  for (const auto& [content, expected] :
       {std::pair{SponsorWith("S\xE3o Jos\xE9", "<?xml version='1.0' encoding='ISO-8859-1'?>"),
                  std::string("São José")},
        std::pair{Utf16WithBom(SponsorWith("utf16", "<?xml version='1.0' encoding='UTF-16'?>")),
                  std::string("utf16")},
        std::pair{SponsorWith("<![CDATA[a<b]]>"), std::string("a<b")}}) {
    WriteFile(dir.Path("v.xml"), content);
    editor.view.openAnswers.push_back(dir.Path("v.xml"));
    editor.commands.Abrir();
    EXPECT_EQ(editor.ValueAt("ideEvento/nrRecibo"), expected);
  }
}

// ---- files of another event ----

using efin::events::EditorEntry;

// Every loading editor refuses the files of every other event and keeps its tables and
// document; a file of its own event loads. "Validar" then explains the refused file: it is
// another event's, never "válido". movement-editor only shows each file, and "Validar" says the
// same of the foreign ones.
TEST(ForeignEventFiles, EveryLoadingEditorRefusesTheOthersAndKeepsEverything) {
  for (const EditorEntry& reader : efin::events::Editors()) {
    Editor editor(reader.spec(), reader.form());
    const bool loads = editor.form->Loads();
    editor.commands.Novo();
    for (const EditorEntry& writer : efin::events::Editors()) {
      SCOPED_TRACE(std::string(reader.name) + " reading " + std::string(writer.name));
      const std::string docBefore = editor.DocumentText();
      const auto tablesBefore = editor.Snapshot();
      editor.view.openAnswers.push_back(EditionFile(writer.name, writer.described.version, "default.xml"));
      editor.commands.Abrir();
      const std::string& nome = editor.spec.nomeEvento;
      if (&writer == &reader) {
        EXPECT_EQ(editor.view.log.back(), Line(efin::loglines::AbrirOk(nome)));
        continue;
      }
      EXPECT_EQ(editor.view.log.back(),
                Line(loads ? efin::loglines::AbrirFailed(nome) : efin::loglines::AbrirOk(nome)));
      EXPECT_EQ(editor.Snapshot(), tablesBefore);
      EXPECT_EQ(editor.DocumentText(), docBefore);
      editor.commands.Validar();
      ASSERT_FALSE(editor.view.findings.empty());
      EXPECT_EQ(
          editor.view.findings.front().message,
          "o arquivo é um " + std::string(writer.event) + ", não um " + std::string(reader.event));
      EXPECT_EQ(editor.view.log.back().find("válido"), std::string::npos) << editor.view.log.back();
    }
  }
}

// A genuine signed file from another tool, indented as such tools write it: every editor opens
// it, "Validar" finds nothing wrong and calls the signature valid, and "2.Salvar" writes the same
// content, which xmlsec1 still verifies.
TEST(SignedFiles, OpenValidateAndSaveKeepTheSignature) {
  TempDir dir;
  WritePkcs12(dir.Path("cert.pfx"), TestCertificate{});
  for (const EditorEntry& program : efin::events::Editors()) {
    SCOPED_TRACE(std::string(program.name));
    Editor editor(program.spec(), program.form());
    const std::string event(editor.form->EventElement());
    std::string text = ReadFile(EditionFile(program.name, program.described.version, "realistic.xml"));
    const auto id = text.find("id=\"") + 4;
    text.insert(text.rfind("</eFinanceira>"),
                SignatureTemplate(text.substr(id, text.find('"', id) - id)));
    xmlChar* indented = nullptr;
    int size = 0;
    auto parsed = efin::core::TXMLDocument::LoadFromMemory(text);
    xmlDocDumpFormatMemoryEnc(parsed->Doc(), &indented, &size, "UTF-8", 1);
    const std::string signedText = XmlsecSign(
        std::string(reinterpret_cast<const char*>(indented), static_cast<std::size_t>(size)),
        dir.Path("cert.pfx"), event, dir.Root());
    xmlFree(indented);
    ASSERT_NE(signedText.find("\n  <"), std::string::npos) << "the file is indented";
    const std::string file = dir.Path(event + "-assinado.xml");
    WriteFile(file, signedText);

    auto validateClean = [&](const char* after) {
      editor.commands.Validar();
      int errors = 0;
      bool valid = false;
      for (const auto& f : editor.view.findings) {
        if (f.severity == "Erro") ADD_FAILURE() << after << ": " << f.where << ": " << f.message;
        errors += f.severity == "Erro" ? 1 : 0;
        valid = valid || f.message.rfind("assinatura válida", 0) == 0;
      }
      EXPECT_TRUE(valid) << after;
      EXPECT_EQ(editor.view.log.back(),
                Line(efin::loglines::ValidarSummary(
                    editor.spec.nomeEvento, std::string(editor.form->Version()), errors,
                    editor.form->Version() == "v1_0_1" ? 2 : 1)))
          << after;
    };
    const std::string nome = editor.spec.nomeEvento;
    editor.view.openAnswers.push_back(file);
    editor.commands.Abrir();
    EXPECT_EQ(editor.view.log.back(), Line(efin::loglines::AbrirOk(nome)));
    validateClean("Abrir");
    if (editor.form->Carrega()) {  // movement-editor's "Abrir" only showed it
      editor.view.openAnswers.push_back(file);
      editor.commands.Carregar();
      EXPECT_EQ(editor.view.log.back(), Line(efin::loglines::AbrirOk(nome)));
      validateClean("Carregar");
    }
    editor.view.saveAnswers.push_back(dir.Path("salvo.xml"));
    editor.commands.Salvar();
    EXPECT_EQ(ReadFile(dir.Path("salvo.xml")), signedText);
    const CommandRun check = RunCommand("xmlsec1 --verify --insecure --id-attr:id " + event + " '" +
                                        dir.Path("salvo.xml") + "'");
    EXPECT_EQ(check.code, 0) << check.out;
  }
}

// A certificate whose holder holds a line break and a terminal sequence cannot forge a log line.
TEST(SignedFiles, AssinarLogsAHostileHolderEscaped) {
  TempDir dir;
  TestCertificate forger;
  forger.holder = "Fulano\n12/04/2016 14:05:09 - Evento X assinado\x1b]0;t\x07";
  WritePkcs12(dir.Path("forjado.pfx"), forger);
  Editor editor(efin::events::EditorNamed("closing").spec(), efin::events::EditorNamed("closing").form());
  editor.SetAt("@id", "ID000000000000000001");
  editor.commands.Novo();
  editor.view.certificateAnswers.push_back(
      efin::IEditorView::CertificateChoice{dir.Path("forjado.pfx"), "senha-de-teste"});
  editor.commands.Assinar();
  const std::string& line = editor.view.log.back();
  EXPECT_NE(line.find("Fulano\\n12/04/2016 14:05:09 - Evento X assinado\\x1b]0;t\\x07"),
            std::string::npos)
      << line;
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
}

// ---- saves that cannot succeed ----

struct SaveCase {
  const char* name;
  // Prepares the folder and returns the path "2.Salvar" is answered with.
  std::function<std::string(const TempDir&, Editor&)> prepare;
  std::optional<std::string> kept;  // what the path still holds afterwards, when it held a file
  bool novoFirst = true;            // false: no document has been built yet
};

void PrintTo(const SaveCase& c, std::ostream* os) {
  *os << c.name;
}

const SaveCase kSaveCases[] = {
    {"NoDocumentYet", [](const TempDir& dir, Editor&) { return dir.Path("x.xml"); }, std::nullopt,
     false},
    {"MissingFolder", [](const TempDir& dir, Editor&) { return dir.Path("missing/x.xml"); },
     std::nullopt},
    {"PathThatIsAFolder",
     [](const TempDir& dir, Editor&) {
       std::filesystem::create_directory(dir.Path("pasta.xml"));
       return dir.Path("pasta.xml");
     },
     std::nullopt},
    {"FullDevice", [](const TempDir&, Editor&) { return std::string("/dev/full"); }, std::nullopt},
    {"FolderWithoutWritePermission",
     [](const TempDir& dir, Editor&) {
       if (geteuid() == 0) return std::string("/proc/efin-nao.xml");  // not even for root
       std::filesystem::create_directory(dir.Path("trancada"));
       WriteFile(dir.Path("trancada/a.xml"), "antigo");
       chmod(dir.Path("trancada").c_str(), 0555);
       return dir.Path("trancada/a.xml");
     },
     std::nullopt},
    {"TargetReplacedByAReadOnlyFile",
     [](const TempDir& dir, Editor& editor) {
       const auto path = dir.Path("a.xml");
       editor.view.saveAnswers.push_back(path);
       editor.commands.Salvar();
       std::filesystem::remove(path);
       WriteFile(path, "somente leitura");
       chmod(path.c_str(), 0444);
       return path;
     },
     "somente leitura"},
};

class SaveFault : public ::testing::TestWithParam<SaveCase> {
 protected:
  SaveFault() : editor(efin::events::EditorNamed("sponsor").spec(), efin::events::EditorNamed("sponsor").form()) {
    if (GetParam().novoFirst) editor.commands.Novo();
  }
  // "2.Salvar" to `path`: the failure line after the information page, no file shown, `path`
  // holding `old` (or what it held), nothing left behind.
  void ExpectFailedSave(const std::string& path, const std::optional<std::string>& old) {
    const auto shownBefore = editor.view.filesShown.size();
    editor.view.pagesShown.clear();
    editor.view.saveAnswers.push_back(path);
    editor.commands.Salvar();
    EXPECT_EQ(editor.view.log.back(), Line(efin::loglines::SalvarFailed()));
    EXPECT_EQ(editor.view.pagesShown, std::vector<int>{0});
    EXPECT_EQ(editor.view.filesShown.size(), shownBefore);
    if (old) {
      EXPECT_EQ(ReadFile(path), *old);
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.Root()))
      EXPECT_EQ(entry.path().filename().string().find(".xml."), std::string::npos)
          << "temporary file left: " << entry.path();
  }
  Editor editor;
  TempDir dir;
};

TEST_P(SaveFault, EndsWithTheFailureLineAndKeepsWhatWasThere) {
  const SaveCase& c = GetParam();
  const std::string path = c.prepare(dir, editor);
  std::optional<std::string> old = c.kept;
  if (!old && std::filesystem::is_regular_file(path) && access(path.c_str(), R_OK) == 0)
    old = ReadFile(path);
  ExpectFailedSave(path, old);
  if (std::string(c.name) == "NoDocumentYet") {
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  if (std::string(c.name) == "PathThatIsAFolder") {
    EXPECT_TRUE(std::filesystem::is_directory(path));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveFault, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A write that fails part-way, as on a full disk, keeps the old file whole.
TEST(SaveFaultWhileWriting, DeviceFillsUpWhileWriting) {
  TempDir dir;
  Editor editor(efin::events::EditorNamed("sponsor").spec(), efin::events::EditorNamed("sponsor").form());
  editor.commands.Novo();
  const auto path = dir.Path("a.xml");
  WriteFile(path, "antigo");
  // A file-size limit makes the write fail part-way, as a full disk does.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit tiny = saved;
  tiny.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &tiny);
  editor.view.saveAnswers.push_back(path);
  editor.commands.Salvar();
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(editor.view.log.back(), Line(efin::loglines::SalvarFailed()));
  EXPECT_EQ(ReadFile(path), "antigo");
  for (const auto& entry : std::filesystem::directory_iterator(dir.Root()))
    EXPECT_EQ(entry.path().filename().string().find(".xml."), std::string::npos);
}

}  // namespace
