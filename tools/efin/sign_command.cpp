/*
 * Signs event files with one certificate and checks signatures already made, as two subcommands
 * built the same way. Each parses its options, prepares one function per worker and hands the file
 * list to RunFiles; a worker returns a FileOutcome, and the callback turns its flags and texts
 * into counts and printed lines. Signing in place adds a stage: the new file is staged beside the
 * outcome and goes through a StagedWindow, so an outcome is counted only once its file is settled.
 * The exit code is 2 for bad usage, an unreadable file or a broken list, otherwise 1 if a file
 * failed and 0 if none did; an interrupted run returns the stop signal's status.
 */
#include "sign_command.h"

#include "editions.h"

#include "password_input.h"

#include "batches.h"

#include "printable.h"
#include "signing.h"
#include "file_runner.h"
#include "efinanceira.h"
#include "file_target.h"
#include "validator.h"
#include "xml_node.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace efin::tools {
namespace {



// The file as a document, read through `read`; a file that cannot be read is said in `o`
// (exit 2) and gives nothing; a malformed one throws (exit 1, like any other failure).
template <class Read>
std::unique_ptr<core::TXMLDocument> LoadWith(const std::string& file, FileOutcome& o, Read read) {
  try {
    return read();
  } catch (const core::ParseError&) {
    // Handlers are tried in order, so this one must stay ahead of the broader XmlError, or a
    // malformed file would be reported as unreadable.
    throw;
  } catch (const core::XmlError& e) {
    // Only `unreadable` is set here; a caller that also counts the file as failed, as RunVerify
    // does, sets that flag itself.
    o.unreadable = true;
    o.err = FileError(file, e.what()) + "\n";
    return nullptr;
  }
}

// Blank text is dropped by default, which serves the document about to be signed. Signature checks
// must pass kKeep, because the digest was taken over the white space too.
std::unique_ptr<core::TXMLDocument> Load(
    const std::string& file, FileOutcome& o,
    core::TXMLDocument::BlankText blanks = core::TXMLDocument::BlankText::kDrop) {
  return LoadWith(file, o, [&] {
    return core::TXMLDocument::LoadFromFile(file, core::TXMLDocument::kMaxFileBytes, blanks);
  });
}

std::unique_ptr<core::TXMLDocument> Load(
    const core::FileTarget& file, FileOutcome& o,
    core::TXMLDocument::BlankText blanks = core::TXMLDocument::BlankText::kDrop) {
  return LoadWith(file.Shown(), o, [&] {
    return core::TXMLDocument::LoadFromFile(file, core::TXMLDocument::kMaxFileBytes, blanks);
  });
}

// What a run killed in a folder before left there is cleared the first time the run works in it.
void CleanFolderOnce(int folder) {
  // Shared by the workers of the process, hence the mutex. A folder is known by device and inode,
  // so one reached by two different paths is still cleaned once.
  static std::mutex mutex;
  static std::set<std::pair<dev_t, ino_t>> cleaned;
  struct stat st {};
  // Clearing leftovers is an extra: if the folder cannot be identified the file is still
  // processed.
  if (fstat(folder, &st) != 0) return;
  {
    // The lock covers only the set. The worker whose insert succeeds clears the folder after
    // releasing it, so a slow folder does not hold up workers in other folders.
    const std::lock_guard guard(mutex);
    if (!cleaned.insert({st.st_dev, st.st_ino}).second) return;  // no node made for one known
  }
  core::RemoveStaleTemporaries(folder);
}

// Copies the bytes of `from` to `to` as they are (a signed file keeps every byte).
void CopyFile(const std::string& from, const std::string& to) {
  // The whole source is read into memory before the destination is touched, so a read error or an
  // oversized file leaves `to` as it was.
  auto source = core::FileTarget::Resolve(from);
  const int in = source.OpenForReading();
  std::string bytes;
  char buf[65536];
  for (ssize_t n; (n = read(in, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close(), which may change errno.
      const int error = errno;
      close(in);
      throw core::XmlError("não foi possível ler '" + from + "': " + core::SystemError(error));
    }
    bytes.append(buf, static_cast<std::size_t>(n));
    // Checked after each block, so at most one buffer of 64 KiB beyond the limit is held in
    // memory.
    if (bytes.size() > core::TXMLDocument::kMaxFileBytes) {
      close(in);
      throw core::XmlError("'" + from + "' é grande demais");
    }
  }
  close(in);
  // A link at the destination name is refused. The callback reports by value: 0 for success,
  // otherwise the errno of the failed write.
  core::FileTarget::Resolve(to, core::FileTarget::LinkAtName::kRefuse).Replace([&](int fd) {
    for (std::size_t at = 0; at < bytes.size();) {
      // write() may take fewer bytes than asked, so the loop advances by what was really written
      // and retries when a signal interrupts it.
      const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      at += static_cast<std::size_t>(n);
    }
    return 0;
  });
}

}  // namespace



// RunSign looks the options up by these long names with Value and Has, so a name changed here must
// be changed there too.
const CommandSpec kSignCommand{
    "sign",
    "ENTRADA...",
    "assina o evento de cada arquivo com o certificado A1 (PKCS#12): com -o, um arquivo;\n"
    "com --in-place, cada arquivo no lugar. Sem opção de senha, pergunta no terminal sem\n"
    "eco; a senha nunca é aceita como argumento.",
    {{"cert", 0, "CERT.pfx", "o certificado", true},
     kPasswordFileOption,
     kPasswordEnvOption,
     {"output", 'o', "SAIDA", "o arquivo assinado, para uma ENTRADA"},
     {"in-place", 0, nullptr, "substitui cada arquivo pelo assinado"},
     {"force", 0, nullptr, "assina de novo um arquivo já assinado, trocando a assinatura"},
     {"skip-signed", 0, nullptr,
      "deixa como está um arquivo de assinatura válida (com --force, assina de novo os outros)"},
     kJobsOption,
     kFilesFromOption}};

const CommandSpec kVerifyCommand{
    "verify",
    "ARQUIVO...",
    "verifica a assinatura de cada arquivo: válida, inválida (e por quê) ou não assinado.",
    {{"quiet", 'q', nullptr, "cada aviso igual uma vez só, no fim, com quantos arquivos o têm"},
     kJobsOption,
     kFilesFromOption}};

namespace {

// How a run signs each file: in place or to one output, replacing a signature (--force) or
// leaving one that verifies (--skip-signed), and the line said of a file signed.
struct SignRun {
  bool inPlace = false, force = false, skipSigned = false;
  // `signedBy` is appended directly to the file name, so it carries its own leading ": " and final
  // newline.
  std::string output, signedBy;
};

// Signs one file of a run with `signer` (one per worker).
FileOutcome SignOne(const SignRun& run, const signing::Signer& signer, const std::string& in) {
  // The steps are load, decide about an existing signature, recognise the event, sign, write.
  // Whatever goes wrong is recorded in the outcome, so one bad file does not end the run for the
  // others.
  FileOutcome o;
  try {
    // In place, the name is resolved once, here: the file read is the file replaced, and a
    // link put in its place meanwhile is refused rather than followed.
    const std::string& out = run.inPlace ? in : run.output;
    // Filled only for --in-place; further down, an empty target is what selects the plain path and
    // the separate output.
    std::optional<core::FileTarget> target;
    if (run.inPlace) {
      try {
        target.emplace(core::FileTarget::Resolve(in));
        CleanFolderOnce(target->Folder());
      } catch (const core::XmlError&) {
        // This inner handler makes a name that cannot be resolved count as unreadable (exit 2)
        // instead of failed (exit 1).
        o.unreadable = true;
        o.err = core::Printable(in) + ": erro: não foi possível abrir '" +
                core::Printable(in) + "'\n";
        return o;
      }
    }
    auto doc = target ? Load(*target, o) : Load(in, o);
    // LoadWith has already put the message and the flag in `o`.
    if (doc == nullptr) return o;
    // For a signed file the options combine. With neither option it is an error; with --force the
    // signature is replaced. With --skip-signed a valid one is kept and an invalid one is an error
    // that says why; with both, a valid one is kept and an invalid one replaced.
    if (core::SignatureElement(doc->RootElement()) != nullptr) {
      std::string why = "o arquivo já está assinado (--force assina de novo)";
      if (run.skipSigned) {
        // Only a signature that verifies counts, read as it was signed.
        auto exact = target ? Load(*target, o, core::TXMLDocument::BlankText::kKeep)
                            : Load(in, o, core::TXMLDocument::BlankText::kKeep);
        if (exact == nullptr) return o;
        const signing::Verification v = signing::VerifyDocument(exact->Doc());
        if (v.status == signing::Status::kValid) {
          // A signature kept that is not the certificate given is said, with its holder.
          const signing::Certificate& mine = signer.Holder();
          // Empty when subject, end of validity and CNPJ all match the certificate given. A
          // renewed certificate of the same holder differs in `notAfter`, so the kept signature is
          // then reported with its holder's name.
          const std::string by =
              v.certificate.subject == mine.subject && v.certificate.notAfter == mine.notAfter &&
                      v.certificate.cnpj == mine.cnpj
                  ? ""
                  : " por " + core::Printable(v.certificate.subject) +
                        ", não pelo certificado indicado";
          o.skipped = true;
          if (!run.inPlace) {
            // With -o the caller expects an output file even when nothing is signed. The bytes are
            // copied instead of saving `doc`, which was loaded without its blank text and would no
            // longer match the signature.
            CopyFile(in, run.output);
            o.out = core::Printable(run.output) + ": " + core::Printable(in) +
                    " já assinado" + by + " (assinatura válida), copiado como está\n";
          } else {
            o.out = core::Printable(in) + ": já assinado" + by + ", deixado como está\n";
          }
          return o;
        }
        // Reached only with --skip-signed and a signature that does not verify; it replaces the
        // general message with the reason.
        why = "a assinatura do arquivo não é válida (" + v.why + "); --force assina de novo";
      }
      if (!run.force) throw Error(why);
      // The old signature has to go before Sign adds the new one.
      signing::RemoveSignature(doc->Doc());
    }
    // Checked before signing, so a document of unknown event or version is neither signed nor
    // written. A file skipped above has returned already and does not reach this check.
    if (layouts::EventOf(doc->Doc()).empty())
      throw Error("o evento ou a versão do documento não é um que o programa conhece");
    signer.Sign(doc->Doc());
    // Atomic: a failure or a stop leaves the old file whole. In place, the file goes in
    // with the others of its window, after one flush for them all.
    o.shown = core::Printable(in);
    if (target)
      o.staged = std::make_unique<core::StagedFile>(doc->StageToFile(std::move(*target), true));
    else
      doc->SaveToFile(core::FileTarget::Resolve(out, core::FileTarget::LinkAtName::kRefuse));
    // Written before a staged file has taken its final place; if that later fails, the window's
    // failure callback clears this text and puts an error in `err`.
    o.out = core::Printable(out) + run.signedBy;
  } catch (const Error& e) {
    o.failed = true;
    o.err = FileError(in, e.what()) + "\n";
  } catch (const std::bad_alloc&) {
    // Running out of memory is charged to this one file, and the worker goes on to the next.
    o.failed = true;
    o.err = core::Printable(in) + ": erro: memória insuficiente\n";
  }
  return o;
}

}  // namespace

int RunSign(int argc, char** argv) {
  const auto parsed = Parse(kSignCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  const std::string cert = parsed->Value("cert"), passwordFile = parsed->Value("password-file"),
                    passwordEnv = parsed->Value("password-env"), output = parsed->Value("output");
  const bool inPlace = parsed->Has("in-place"), force = parsed->Has("force"),
             skipSigned = parsed->Has("skip-signed");
  const std::vector<std::string>& inputs = parsed->operands;
  const bool list = parsed->Has("files-from");
  // Two shapes are accepted: --in-place with files or a list and no -o, or -o with exactly one
  // input and no list. So `-o s.xml a.xml b.xml` is refused, since two inputs would share one
  // output. Giving both password options is refused too; giving neither is allowed.
  const bool shapeOk = !cert.empty() && (passwordFile.empty() || passwordEnv.empty()) &&
                       ((inPlace && output.empty() && (list || !inputs.empty())) ||
                        (!inPlace && !list && !output.empty() && inputs.size() == 1));
  if (!shapeOk) {
    std::fprintf(stderr,
                 "Uso: efin sign --cert CERT.pfx [--password-file ARQ | --password-env VAR] -o "
                 "SAIDA ENTRADA\n     efin sign --cert CERT.pfx [...] [--force] [--skip-signed] "
                 "[--jobs N] --in-place (ARQUIVO... | --files-from LISTA)\n");
    return 2;
  }
  auto batch = FileRunOf(*parsed, kSignCommand);
  if (!batch) return 2;
  // The certificate opened once (the password wiped there); one copy of the key per worker.
  std::vector<std::unique_ptr<signing::Signer>> signers;
  // A nonzero code is returned as the exit code. After success `signers` must hold at least one
  // entry, because the next line reads the holder from the first.
  if (const int code = OpenSigners("sign", cert, passwordFile, passwordEnv, batch->jobs, signers))
    return code;
  const signing::Certificate& c = signers.front()->Holder();
  SignRun run;
  run.inPlace = inPlace;
  run.force = force;
  run.skipSigned = skipSigned;
  run.output = output;
  run.signedBy = ": assinado com o certificado de " + core::Printable(c.subject) + " (válido até " +
                 c.notAfter + ")\n";

  std::vector<std::function<FileOutcome(const std::string&)>> work;
  for (const auto& signer : signers) {
    // Captures a plain pointer because std::function needs a copyable callable and unique_ptr is
    // not. `signers` and `run` are locals that outlive RunFiles, so the references stay valid.
    work.push_back([&run, signer = signer.get()](const std::string& in) {
      return SignOne(run, *signer, in);
    });
  }
  int failed = 0, unreadable = 0, skipped = 0, done = 0;
  // The three callbacks tell the window where an outcome keeps its staged file, how to turn an
  // outcome into a failure, and what to do once it is settled. Counting and printing belong in the
  // last one, since before it a success may still become a failure.
  core::StagedWindow<FileOutcome> window(
      {[](FileOutcome& o) -> std::unique_ptr<core::StagedFile>& { return o.staged; },
       [](FileOutcome& o, const std::string& why) {
         o.failed = true;
         o.out.clear();
         o.err = o.shown + ": erro: " + core::Printable(why) + "\n";
       },
       [&](FileOutcome& o) {
         if (o.failed) ++failed;
         if (o.unreadable) ++unreadable;
         // Skipped files are counted apart from signed ones, and neither count includes a failed
         // or unreadable file.
         if (!o.failed && !o.unreadable) ++(o.skipped ? skipped : done);
         PrintOutcome(o);
       }});
  const bool whole = RunFiles(*batch->source, work, [&](const std::string&, FileOutcome& o) {
    window.Add(std::move(o));
  });
  // Must run before the summary and before the early return below: it settles the outcomes still
  // waiting in the window, which would otherwise be missing from the counts and the output.
  window.Finish();
  if (!whole) {
    std::fputs("efin sign: interrompido; os arquivos seguintes não foram assinados (use "
               "--skip-signed para continuar)\n",
               stderr);
    return StopOnSignal::ExitStatus();
  }
  std::printf("%d arquivo(s) assinado(s), %d já assinado(s) deixado(s) como estavam, %d com erro, "
              "%d ilegível(is)\n", done, skipped, failed, unreadable);
  // An unreadable file or a broken list outranks a failed signature, so a run with both returns 2.
  if (unreadable > 0 || batch->source->Broken()) return 2;
  return failed > 0 ? 1 : 0;
}

int RunVerify(int argc, char** argv) {
  const auto parsed = Parse(kVerifyCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  const bool quiet = parsed->Has("quiet");
  auto batch = FileRunOf(*parsed, kVerifyCommand);
  if (!batch) return 2;
  auto verify = [quiet](const std::string& file) {
    FileOutcome o;
    try {
      // The text exactly as it was signed, white space included.
      auto doc = Load(file, o, core::TXMLDocument::BlankText::kKeep);
      if (doc == nullptr) {
        // Unlike in signing, an unreadable file counts as failed too; the exit code is still 2
        // because `unreadable` is tested first.
        o.failed = true;
        return o;
      }
      if (filing::IsBatch(doc->Doc())) {
        // A batch takes its own route: VerifyBatch returns the text to print and sets `o.failed`
        // by reference.
        o.out = filing::VerifyBatch(doc->Doc(), file, o.failed);
        return o;
      }
      const signing::Verification v = signing::VerifyDocument(doc->Doc());
      std::string line = file + ": ";
      if (v.status == signing::Status::kValid) {
        line += "válida, certificado de " + v.certificate.subject + " (válido de " +
                v.certificate.notBefore + " a " + v.certificate.notAfter + ")";
        for (const std::string& w : v.warnings) {
          // With --quiet a warning leaves the line and travels in `repeated`, to be merged with
          // equal ones from other files at the end.
          if (quiet)
            o.repeated.push_back(core::Printable(w));
          else
            line += "; aviso: " + w;
        }
      } else {
        o.failed = true;
        line += v.status == signing::Status::kUnsigned ? "não assinado" : "inválida: " + v.why;
      }
      // The line was built from raw names and certificate text, so it is made printable here, once
      // and as a whole.
      o.out = core::Printable(line) + "\n";
    } catch (const Error& e) {
      o.failed = true;
      o.err = FileError(file, e.what()) + "\n";
    }
    return o;
  };
  // One copy of the same function per job; it captures only `quiet`, so the copies share no state.
  const std::vector<std::function<FileOutcome(const std::string&)>> work(
      static_cast<std::size_t>(batch->jobs), verify);
  int notValid = 0, unreadable = 0;
  RepeatedWarnings repeated;  // --quiet: the warnings of the signatures
  const bool whole = RunFiles(*batch->source, work, [&](const std::string&, FileOutcome& o) {
    if (o.failed) ++notValid;
    if (o.unreadable) ++unreadable;
    PrintOutcome(o);
    repeated.Add(o.repeated);
  }, Workers::kProcesses);
  // Printed before the interruption check, so a stopped run still reports the warnings gathered so
  // far.
  repeated.Print();
  if (!whole) {
    std::fputs("efin verify: interrompido; os arquivos seguintes não foram verificados\n",
               stderr);
    return StopOnSignal::ExitStatus();
  }
  if (unreadable > 0 || batch->source->Broken()) return 2;
  return notValid > 0 ? 1 : 0;
}

}  // namespace efin::tools
