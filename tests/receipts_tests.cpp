// What comes back and what the ledger may believe: the authority's returns into the ledger,
// trusted only when they deserve it; answers tied to the batch they answer; one locked ledger
// per semester; receipts quoted only for the event the ledger names; a pension fund's semester
// from its files to its closing.
#include "batch_fixture.h"

namespace {

using namespace efin::testing::batches;

// The cases below share one ledger and run in order: the first accepts event 1 and refuses event
// 2, the middle ones must leave the file alone, and the last accepts event 3. The rectification,
// exclusion and conferir steps after the loop need exactly that end state, so moving or dropping a
// case breaks them.
TEST_F(Batches, ReturnsFillTheLedgerAndItsReceiptsMakeRectificationsAndExclusions) {
  // A return signed by the authority's certificate (here, ours), as xmlsec1 signs a template.
  auto sign = [&](std::string text, const std::string& element, const std::string& id) {
    // rfind takes the last closing tag, so in a batch return, which wraps whole event returns, the
    // signature lands at the end of the outer document and not inside an inner one. The template
    // has to be in the text before xmlsec1 fills it in.
    text.insert(text.rfind("</eFinanceira>"), SignatureTemplate(id));
    return XmlsecSign(text, keys_->Path("c.pfx"), element, dir.Path(""));
  };
  std::string list;
  for (const std::string& f :
       Make({{"editions/declarant-v1_2_0/realistic.xml", 1}, {kMovement, 2}, {"editions/opening-v1_2_1/realistic.xml", 3}}))
    list += " " + Quote(f);
  // Packing is what creates the ledger here: the returns further down can only be matched to
  // events this run has written into it.
  ASSERT_EQ(RunCommand(kEfin + " lote --saida " + Quote(dir.Path("lotes")) + list).code, 0);
  const std::string ledger = dir.Path("eventos/recibos.csv");
  // The row is matched from its start: id, event name, declarant, then the file name. A change in
  // the order of these columns shows up here first.
  ASSERT_NE(ReadFile(ledger).find(IdOf(2) + ";evtMovOpFin;11222333000181;" + IdOf(2) + ".xml;"),
            std::string::npos);

  const std::string receipt1 = "1234567-01-001-2026-0000001",
                    receipt3 = "1234567-01-003-2026-0000003";
  const std::string accepted =
      sign(BatchReturn({EventReturn(IdOf(1), receipt1), EventReturn(IdOf(2), "")}),
           "retornoLoteEventosAssincrono", "IDLOTE000000000001");
  std::string tampered =
      sign(EventReturn(IdOf(3), receipt3), "retornoEvento", "IDRET0000000000001");
  // The receipt is swapped after signing, for another of the same 27 characters. The text keeps
  // its form and layout, so only the signature check can tell that it was changed.
  tampered.replace(tampered.find(receipt3), receipt3.size(), "1234567-01-003-2026-0000099");
  // An empty ledgerHas has a meaning of its own: the loop then requires the ledger to be unchanged
  // byte for byte. A case that is expected to record something must therefore list at least one
  // part of what it records.
  const struct {
    const char* name;
    std::string text;
    int code;
    std::vector<std::string> says;  // lines or parts of them, in the output
    std::vector<std::string> ledgerHas;
  } cases[] = {
      {"a signed batch return: one accepted, one refused with its occurrence",
       accepted,
       1,
       {IdOf(1) + " (" + IdOf(1) + ".xml): aceito, recibo " + receipt1,
        IdOf(2) + " (" + IdOf(2) +
            ".xml): recusado: MS0030: Declarado não cadastrado (em "
            "/eFinanceira/evtMovOpFin/ideDeclarado)",
        IdOf(3) + " (" + IdOf(3) + ".xml): sem resposta",
        "1 aceito(s), 1 recusado(s), 1 sem resposta; 0 retorno(s) não registrado(s)"},
       {IdOf(1) + ";evtCadDeclarante;11222333000181;" + IdOf(1) + ".xml;",
        ";aceito;" + receipt1 + ";", ";recusado;;MS0030: Declarado não cadastrado"}},
      {"an event the semester does not have",
       sign(EventReturn(IdOf(99), receipt3), "retornoEvento", "IDRET0000000000001"),
       1,
       {"não registrado: evento " + IdOf(99) +
        ": não é um evento deste livro; o retorno não é deste semestre"},
       {}},
      {"an unsigned return",
       EventReturn(IdOf(3), receipt3),
       1,
       {"não registrado: não assinado (o leiaute exige a assinatura da Receita)",
        "0 aceito(s), 0 recusado(s), 1 sem resposta; 1 retorno(s) não registrado(s)"},
       {}},
      {"a tampered return",
       tampered,
       1,
       {"não registrado: a assinatura do retorno não confere"},
       {}},
      {"a return that breaks its layout",
       [&] {
         // The date is passed in explicitly so that it can be found again and replaced: 19 is the
         // length of "2027-01-02T10:00:00", and "ontem" is no date. This text is not signed
         // either, so the expected message shows the layout fault is reported even without a
         // signature.
         std::string text = EventReturn(IdOf(3), receipt3, "11222333000181", "IDRET0000000000001",
                                        "2027-01-02T10:00:00");
         text.replace(text.find("2027-01-02T10:00:00"), 19, "ontem");
         return text;
       }(),
       1,
       {"não registrado: não segue o leiaute retornoEvento v1_2_0 "
        "(eFinanceira/retornoEvento/dadosRecepcaoEvento/dhProcessamento: dhProcessamento deve ser "
        "uma data e hora"},
       {}},
      {"a return of another declarant",
       sign(EventReturn(IdOf(3), receipt3, kOtherDeclarant), "retornoEvento", "IDRET0000000000001"),
       1,
       {"o retorno é do declarante '" + std::string(kOtherDeclarant) + "'"},
       {}},
      {"a signed return of the semester's declarant, all accepted",
       sign(EventReturn(IdOf(3), receipt3), "retornoEvento", "IDRET0000000000001"),
       0,
       {IdOf(3) + " (" + IdOf(3) + ".xml): aceito, recibo " + receipt3,
        "1 aceito(s), 0 recusado(s), 0 sem resposta"},
       {";aceito;" + receipt3 + ";", ";aceito;" + receipt1 + ";"}},
  };
  // The ledger is not reset between cases. That is why the unsigned return still counts "1 sem
  // resposta" (event 3), and why the last case can look for receipt1, which was recorded by the
  // first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew in each round, so "unchanged" means unchanged by this return, not since the start
    // of the test.
    const std::string before = ReadFile(ledger);
    WriteFile(dir.Path("retorno.xml"), c.text);
    const CommandRun run = RunCommand(kEfin + " recibos --livro " + Quote(ledger) + " " +
                                      Quote(dir.Path("retorno.xml")) + " 2>&1");
    // The code is 1 both for a refusal that was recorded and for a return that was not; the texts
    // in says tell the two apart. Only the last case, one acceptance and nothing else, gives 0.
    EXPECT_EQ(run.code, c.code) << run.out;
    for (const std::string& line : c.says)
      EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    const std::string after = ReadFile(ledger);
    for (const std::string& part : c.ledgerHas)
      EXPECT_NE(after.find(part), std::string::npos) << part << "\n" << after;
    // What is not trusted changes nothing, and no receipt is ever lost.
    if (c.ledgerHas.empty()) {
      EXPECT_EQ(after, before);
    }
    // In the first case the ledger does not hold receipt1 beforehand, so the check is skipped.
    // From the second case on it makes sure that no later return, recorded or not, drops the
    // receipt.
    if (before.find(receipt1) != std::string::npos) {
      EXPECT_NE(after.find(receipt1), std::string::npos);
    }
  }
  // retorno.xml still holds the last case's return, which speaks only of event 3. Event 2 is
  // expected in the JSON all the same, so the report covers the ledger's events and not just those
  // the return names. Standard error is not merged in here, unlike in the loop.
  const CommandRun json = RunCommand(kEfin + " recibos --json --livro " + Quote(ledger) + " " +
                                     Quote(dir.Path("retorno.xml")));
  EXPECT_NE(json.out.find("{\"id\":\"" + IdOf(2) + "\",\"evento\":\"evtMovOpFin\",\"arquivo\":\"" +
                          IdOf(2) + ".xml\""),
            std::string::npos)
      << json.out;

  // The receipts at work: a rectification and an exclusion that validate; a refused event has
  // no receipt to quote.
  const CommandRun rectified =
      RunCommand(kEfin + " retificar " + Quote(dir.Path("eventos/" + IdOf(1) + ".xml")));
  ASSERT_EQ(rectified.code, 0) << rectified.out;
  // The command prints the path of the file it wrote as its first line, and the test reads the
  // copy from there. Any message printed ahead of that path on standard output would break this
  // step and the same one for excluir.
  const std::string copy = rectified.out.substr(0, rectified.out.find('\n'));
  EXPECT_NE(ReadFile(copy).find("<indRetificacao>2</indRetificacao><nrRecibo>" + receipt1 +
                                "</nrRecibo>"),
            std::string::npos);
  // The copy's content differs from the accepted event's, so the old signature could no longer
  // match; it has to be gone from the copy, which is to be signed afresh.
  EXPECT_EQ(ReadFile(copy).find("Signature"), std::string::npos);
  EXPECT_EQ(RunCommand(kEfin + " validate " + Quote(copy)).code, 0);
  const CommandRun excluded =
      RunCommand(kEfin + " excluir --livro " + Quote(ledger) + " " + IdOf(3));
  ASSERT_EQ(excluded.code, 0) << excluded.out;
  // As with retificar, the first line of output is the path of the new file.
  const std::string exclusion = excluded.out.substr(0, excluded.out.find('\n'));
  EXPECT_NE(ReadFile(exclusion).find("<nrReciboEvento>" + receipt3 + "</nrReciboEvento>"),
            std::string::npos);
  EXPECT_EQ(RunCommand(kEfin + " validate " + Quote(exclusion)).code, 0);
  const CommandRun refused =
      RunCommand(kEfin + " retificar " + Quote(dir.Path("eventos/" + IdOf(2) + ".xml")) + " 2>&1");
  // Event 2 was answered, but with a refusal, so its row has an occurrence and no receipt. Both
  // retificar and excluir must stop, and the message repeats the authority's code so the person
  // sees why.
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.out.find("recusado pela Receita: MS0030"), std::string::npos) << refused.out;
  EXPECT_EQ(RunCommand(kEfin + " excluir --livro " + Quote(ledger) + " " + IdOf(2)).code, 1);

  // efin conferir reads the ledger beside the files: the refused event not sent again is an
  // error; the rectification quotes a receipt it knows; an exclusion quoting an unknown one is
  // a warning; the ledger itself is no stray file.
  std::string unknown = ReadFile(exclusion);
  // Only the quoted receipt changes, to one that no row of the ledger holds. The real exclusion,
  // which quotes receipt3, stays the source of everything else in the file.
  unknown.replace(unknown.find(receipt3), receipt3.size(), "1234567-01-003-2026-0000777");
  WriteFile(dir.Path("eventos/outra-exclusao.xml"), unknown);
  const CommandRun checked =
      RunCommand(kEfin + " conferir " + Quote(dir.Path("eventos")) + " 2>&1");
  // The code comes with the error about event 2; the unknown receipt is expected as a warning
  // ("aviso") and not as an error.
  EXPECT_EQ(checked.code, 1);
  EXPECT_NE(
      checked.out.find(IdOf(2) + ".xml: erro: recusado pela Receita e não enviado de novo (MS0030"),
      std::string::npos)
      << checked.out;
  EXPECT_NE(
      checked.out.find(
          "outra-exclusao.xml: aviso: a exclusão cita um recibo que o livro de recibos não tem"),
      std::string::npos)
      << checked.out;
  // The searched text ends with receipt1 on purpose. The same warning is rightly printed for the
  // made-up receipt, so looking for the sentence alone would fail; only its use against the
  // rectification's known receipt is wrong.
  EXPECT_EQ(checked.out.find(
                "cita um recibo que o livro de recibos não tem (o evento foi aceito?) (recibo " +
                receipt1),
            std::string::npos)
      << checked.out;
  EXPECT_EQ(checked.out.find("recibos.csv"), std::string::npos) << checked.out;
}



// Two halves: returns that must be turned away whole, each tried on a fresh copy of the ledger,
// and then a chain of signed returns where each step builds on the rows and the signer recorded by
// the one before.
TEST_F(Ledgers, AReturnIsRecordedWholeOnlyWhenItsSignerAndEveryAnswerCanBeTrusted) {
  Pack({{kMovement, 1}, {kMovement, 2}, {kMovement, 3}});
  const std::string base = ReadFile(ledger);
  const std::string r1 = "1234567-01-001-2026-0000001", r2 = "1234567-01-001-2026-0000002";
  // Turns a success into an error while leaving the receipt in place, a return that contradicts
  // itself. The 44 is the length of the text searched for, from "<cdRetorno>" to "Sucesso". It
  // must run before signing, or the signature would no longer match.
  auto refusedWith = [](std::string text) {
    text.replace(text.find("<cdRetorno>0</cdRetorno><descRetorno>Sucesso"),
                 44, "<cdRetorno>9</cdRetorno><descRetorno>Erro");
    return text;
  };
  // In the last two cases event 1's answer would be good on its own. They fail because of what
  // stands beside it, which shows that a batch return is recorded whole or not at all.
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> says;
  } untrusted[] = {
      {"an unsigned asynchronous batch return",
       BatchReturn({EventReturn(IdOf(1), r1)}),
       {"não registrado: não assinado"}},
      {"an unsigned synchronous batch return",
       SyncBatchReturn({EventReturn(IdOf(1), r1)}),
       {"não registrado: não assinado"}},
      {"one receipt given to two events",
       Signed(BatchReturn({EventReturn(IdOf(1), r1), EventReturn(IdOf(2), r1)}),
              "retornoLoteEventosAssincrono", "IDLOTE000000000001"),
       {"o recibo " + r1 + " é dado a dois eventos, " + IdOf(1) + " e " + IdOf(2)}},
      {"an event this ledger never sent beside one it did",
       Signed(BatchReturn({EventReturn(IdOf(1), r1), EventReturn(IdOf(77), r2)}),
              "retornoLoteEventosAssincrono", "IDLOTE000000000001"),
       {"evento " + IdOf(77) + ": não é um evento deste livro; o retorno não é deste semestre"}},
  };
  for (const auto& c : untrusted) {
    SCOPED_TRACE(c.name);
    // Each case starts from the ledger as packed, so none depends on what an earlier one did.
    WriteFile(ledger, base);
    const CommandRun run = Receipts(c.text);
    EXPECT_EQ(run.code, 1) << run.out;
    for (const std::string& part : c.says) EXPECT_NE(run.out.find(part), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("nada deste retorno foi registrado"), std::string::npos) << run.out;
    // Comparing the whole file, and not just looking for r1, also catches a signer or a history
    // entry written for a return that was turned away.
    EXPECT_EQ(ReadFile(ledger), base);
  }

  // The first signed return names its signer and pins its certificate; a return of any other
  // key is refused until the person says so. A return's own id is any xs:ID.
  WriteFile(ledger, base);
  const CommandRun first =
      Receipts(Signed(EventReturn(IdOf(1), r1, "11222333000181", "RET1"), "retornoEvento", "RET1"));
  // Events 2 and 3 have no answer yet and the code is still 0: waiting for answers is not a
  // failure by itself.
  EXPECT_EQ(first.code, 0) << first.out;
  // Group 1 is the whole fingerprint: one pair of hex digits and 31 more, each after a colon, 32
  // bytes in all. The parentheses of the message are escaped so that they do not become groups and
  // shift the numbering.
  const std::regex signer(
      "retorno.xml: assinado por EMPRESA TESTE LTDA:11222333000181 \\(série [0-9A-F]+, SHA-256 "
      "([0-9A-F]{2}(:[0-9A-F]{2}){31})\\); a cadeia do certificado até a raiz ICP-Brasil não foi "
      "verificada");
  // The match keeps iterators into first.out and no copy of it. fingerprint is read again further
  // down, so first must stay alive and unchanged until then.
  std::smatch fingerprint;
  ASSERT_TRUE(std::regex_search(first.out, fingerprint, signer)) << first.out;
  EXPECT_NE(first.out.find("passa a ser o da Receita neste livro"), std::string::npos);
  EXPECT_NE(ReadFile(ledger).find(";aceito;" + r1 + ";"), std::string::npos);
  // The fingerprint has to be in the file itself, since each later command is a new process and
  // knows the first signer only from the ledger.
  EXPECT_NE(ReadFile(ledger).find(fingerprint[1].str()), std::string::npos);
  // Well signed, but with the key of o.pfx. What is wrong with it is only that the signer is not
  // the one this ledger has pinned.
  const std::string forged = Signed(EventReturn(IdOf(2), r2), "retornoEvento", "IDRET0000000000001", "o.pfx");
  const std::string pinned = ReadFile(ledger);
  const CommandRun refused = Receipts(forged);
  EXPECT_EQ(refused.code, 1) << refused.out;
  EXPECT_NE(refused.out.find("assinado por outro certificado que o da Receita neste livro (" +
                             fingerprint[1].str()),
            std::string::npos)
      << refused.out;
  // The refusal must neither record event 2 nor replace the pinned certificate with the new one.
  EXPECT_EQ(ReadFile(ledger), pinned);
  ASSERT_EQ(RunCommand("openssl pkcs12 -in " + Quote(keys_->Path("c.pfx")) +
                       " -clcerts -nokeys -passin pass:senha-de-teste -out " + Quote(dir.Path("c.crt")))
                .code,
            0);
  // Naming a certificate does not open the door to any signer: c.crt comes from c.pfx, the return
  // was signed with o.pfx, and so it is refused again.
  EXPECT_EQ(Receipts(forged, "--certificado-receita " + Quote(dir.Path("c.crt"))).code, 1);
  // The same text as before now goes through, so the flag alone makes the difference. The steps
  // below need its result, r2 recorded for event 2.
  const CommandRun accepted = Receipts(forged, "--aceitar-certificado");
  EXPECT_EQ(accepted.code, 0) << accepted.out;
  EXPECT_NE(ReadFile(ledger).find(";aceito;" + r2 + ";"), std::string::npos);

  // A receipt the ledger already gives one event is refused for another; an error status that
  // carries a receipt is a refusal, the contradiction said.
  const CommandRun twice = Receipts(Signed(EventReturn(IdOf(3), r1), "retornoEvento", "IDRET0000000000001"));
  // Here the clash is between a return and the ledger, r1 being event 1's since the first return;
  // the earlier case had the clash inside a single return.
  EXPECT_EQ(twice.code, 1) << twice.out;
  EXPECT_NE(twice.out.find("o recibo " + r1 + " do evento " + IdOf(3) + " já é, no livro, o do evento " +
                           IdOf(1)),
            std::string::npos)
      << twice.out;
  // Signed uses its default key again, as for the first return, and no flag is given: having
  // accepted another certificate once does not shut out returns signed with the first one.
  const CommandRun contradiction = Receipts(
      Signed(refusedWith(EventReturn(IdOf(3), "1234567-01-001-2026-0000003")), "retornoEvento",
             "IDRET0000000000001"));
  EXPECT_EQ(contradiction.code, 1) << contradiction.out;
  EXPECT_NE(contradiction.out.find("o retorno diz erro (cdRetorno 9) e traz o recibo "
                                   "1234567-01-001-2026-0000003; registrado como recusado"),
            std::string::npos)
      << contradiction.out;
  // The two semicolons in a row are the empty receipt column: a refusal keeps its occurrence, "9:
  // Erro", and no receipt.
  EXPECT_NE(ReadFile(ledger).find(IdOf(3) + ".xml;lote-11222333000181-001.xml;recusado;;9: Erro"),
            std::string::npos)
      << ReadFile(ledger);
  // Searches the whole file, so the receipt may not have slipped into another column, such as the
  // history, either.
  EXPECT_EQ(ReadFile(ledger).find("2026-0000003"), std::string::npos);

  // A ledger edited to give one receipt to two events quotes it for neither.
  std::string edited = ReadFile(ledger);
  // Event 2's receipt becomes r1, as if edited by hand. Events 1 and 2 now both claim r1, and the
  // command cannot know which of them the authority meant.
  edited.replace(edited.find(r2), r2.size(), r1);
  WriteFile(ledger, edited);
  const CommandRun rectify =
      RunCommand(kEfin + " retificar " + Quote(dir.Path("eventos/" + IdOf(1) + ".xml")) + " 2>&1");
  EXPECT_EQ(rectify.code, 1) << rectify.out;
  EXPECT_NE(rectify.out.find("dá o recibo " + r1 + " a 2 eventos"), std::string::npos) << rectify.out;
  // retificar was tried with event 1 and excluir is tried with event 2, so neither holder of the
  // shared receipt gets it quoted.
  EXPECT_EQ(RunCommand(kEfin + " excluir --livro " + Quote(ledger) + " " + IdOf(2)).code, 1);
}


// One semester followed through three batches: 001 is refused whole, 002 carries the opening and
// the movement again, and 003 holds the closing alone. Each step relies on the ledger the previous
// one left, so the order of the blocks cannot change.
TEST_F(Ledgers, AnswersAreTiedToTheBatchTheyAnswerAndTheClosingWaitsForThem) {
  Pack({{"editions/opening-v1_2_1/realistic.xml", 1}, {kMovement, 2}, {"editions/closing-v1_2_2/realistic.xml", 3}});
  const std::string batch1 = "lote-11222333000181-001.xml";
  // A return refusing the whole batch names no event: said, nothing recorded, until --lote says
  // which batch it answers.
  const std::string whole =
      Signed(BatchReturn({}, "11222333000181",
                         "<cdResposta>7</cdResposta><descResposta>Lote recusado</descResposta>"),
             "retornoLoteEventosAssincrono", "IDLOTE000000000001");
  // Kept to show that the return without --lote records nothing, although it is signed and well
  // formed.
  const std::string before = ReadFile(ledger);
  const CommandRun anonymous = Receipts(whole);
  EXPECT_EQ(anonymous.code, 1) << anonymous.out;
  EXPECT_NE(anonymous.out.find("o retorno não cita nenhum evento; diga a que lote ele responde com "
                               "--lote LOTE"),
            std::string::npos)
      << anonymous.out;
  EXPECT_EQ(ReadFile(ledger), before);
  const CommandRun named = Receipts(whole, "--lote " + batch1);
  // The same return is now recorded, and the code is still 1 because what it records is a refusal.
  // Code 1 alone therefore does not say that the ledger was left unchanged.
  EXPECT_EQ(named.code, 1) << named.out;
  EXPECT_NE(named.out.find(IdOf(2) + " (" + IdOf(2) + ".xml): recusado com o lote: lote recusado: 7: "
                           "Lote recusado"),
            std::string::npos)
      << named.out;
  // Sent again: the batch numbered on, the refusal kept in the event's history. The old
  // refusal read again changes nothing; the same return named twice is read once.
  const std::string again = Pack({{"editions/opening-v1_2_1/realistic.xml", 1}, {kMovement, 2}});
  EXPECT_NE(again.find("lote-11222333000181-002.xml: 2 evento(s)"), std::string::npos) << again;
  // After "em lote" the receipt and occurrence columns are empty again: sending an event again
  // clears the old refusal from the current state. The two checks that follow find that refusal in
  // the history instead, under the name of the first batch.
  EXPECT_NE(ReadFile(ledger).find("lote-11222333000181-002.xml;em lote;;;202601;"), std::string::npos)
      << ReadFile(ledger);
  EXPECT_NE(ReadFile(ledger).find(batch1 + " @ "), std::string::npos);
  EXPECT_NE(ReadFile(ledger).find(": recusado: lote recusado: 7: Lote recusado"), std::string::npos);
  // The events have moved on to batch 002, so none waits in 001 any more. Without this check,
  // reading an old file twice would mark as refused events that are still waiting for the answer
  // to their second sending.
  const CommandRun stale = Receipts(whole, "--lote " + batch1);
  EXPECT_EQ(stale.code, 1) << stale.out;
  EXPECT_NE(stale.out.find("o livro não tem eventos em lote, sem resposta, no lote " + batch1),
            std::string::npos)
      << stale.out;
  // An hour before now is earlier than the packing of batch 002, a moment ago in this test. The
  // time in the return is what ties it to the earlier sending.
  const std::string hourAgo = FromNow(-3600);
  const CommandRun older = Receipts(Signed(
      EventReturn(IdOf(2), "", "11222333000181", "IDRET0000000000001", hourAgo), "retornoEvento",
      "IDRET0000000000001"));
  // The empty receipt makes this a refusal, but one of a sending already replaced, so it is
  // reported without counting against the run: code 0, where a current refusal gives 1.
  EXPECT_EQ(older.code, 0) << older.out;
  EXPECT_NE(older.out.find("é de um envio anterior ao lote lote-11222333000181-002.xml"),
            std::string::npos)
      << older.out;
  // An acceptance of that older sending is the authority's word on the event: recorded.
  const CommandRun olderAccepted = Receipts(Signed(
      EventReturn(IdOf(2), "1234567-01-001-2026-0000002", "11222333000181", "IDRET0000000000001",
                  hourAgo),
      "retornoEvento", "IDRET0000000000001"));
  // The same time and the same event as the refusal just ignored, but with a receipt. Ignoring
  // this one too would leave an event the authority has accepted waiting, and it would be sent
  // again.
  EXPECT_EQ(olderAccepted.code, 0) << olderAccepted.out;
  EXPECT_NE(olderAccepted.out.find("aceito, recibo 1234567-01-001-2026-0000002 (resposta a um envio "
                                   "anterior ao lote lote-11222333000181-002.xml)"),
            std::string::npos)
      << olderAccepted.out;
  // Event 2 already has this receipt from the step before, so only event 1 is news: hence the "1
  // aceito(s)" expected below. Repeating the receipt an event already has is no clash.
  const std::string accepting = Signed(
      BatchReturn({EventReturn(IdOf(1), "1234567-01-001-2026-0000001"),
                   EventReturn(IdOf(2), "1234567-01-001-2026-0000002")}),
      "retornoLoteEventosAssincrono", "IDLOTE000000000001");
  WriteFile(dir.Path("aceito.xml"), accepting);
  // The two arguments are spelled differently, "aceito.xml" and "./aceito.xml", so comparing them
  // as text would not be enough to see that they are one file.
  const CommandRun repeated =
      RunCommand(kEfin + " recibos --livro " + Quote(ledger) + " " + Quote(dir.Path("aceito.xml")) +
                 " " + Quote(dir.Path("./aceito.xml")) + " 2>&1");
  EXPECT_EQ(repeated.code, 0) << repeated.out;
  EXPECT_NE(repeated.out.find("aceito.xml: o mesmo arquivo que "), std::string::npos) << repeated.out;
  EXPECT_NE(repeated.out.find("1 aceito(s), 0 recusado(s), 0 sem resposta"), std::string::npos)
      << repeated.out;
  // Opening and movement accepted: the closing goes, alone.
  const std::string closing =
      Pack({{"editions/opening-v1_2_1/realistic.xml", 1}, {kMovement, 2}, {"editions/closing-v1_2_2/realistic.xml", 3}});
  EXPECT_NE(closing.find("já aceito com o recibo 1234567-01-001-2026-0000001; fica fora dos lotes"),
            std::string::npos)
      << closing;
  // The number goes on from 001 and 002, already used in this ledger, even though the first of
  // them was refused.
  EXPECT_EQ(BatchesIn(dir.Path("lotes"))["lote-11222333000181-003.xml"], std::vector<std::string>{IdOf(3)})
      << closing;
}


// The ledger belongs to the semester's folder and not to a month's. The test checks this from each
// side: packing, two commands at once, the editors' lookup from a month's folder, and a run that
// fails.
TEST_F(Ledgers, OneLockedLedgerForASemesterKeptInFoldersPerMonth) {
  Make({{kMovement, 1, "202601"}, {kMovement, 2, "202602"}});
  for (int k : {1, 2}) {
    // The files are moved before the first lote, so the ledger never knew them at the top of the
    // folder and its paths come from the month folders.
    const std::string month = dir.Path(k == 1 ? "eventos/2026-01" : "eventos/2026-02");
    std::filesystem::create_directories(month);
    std::filesystem::rename(dir.Path("eventos/" + IdOf(k) + ".xml"), month + "/" + IdOf(k) + ".xml");
  }
  // The folder as conferir takes it, and a file named twice: said, packed once.
  const CommandRun run = RunCommand(kEfin + " lote --saida " + Quote(dir.Path("lotes")) + " " +
                                    Quote(dir.Path("eventos")) + " " +
                                    Quote(dir.Path("eventos/2026-01/" + IdOf(1) + ".xml")) + " 2>&1");
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_NE(run.out.find("repetido na lista; tratado uma vez só"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("livro de recibos: " + ledger), std::string::npos) << run.out;
  // The second argument lies in 2026-01, yet no ledger may appear there: a second one would split
  // the semester's answers between two files.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("eventos/2026-01/recibos.csv")));
  // The file column holds the path relative to the ledger's folder, so the month is part of it.
  EXPECT_NE(ReadFile(ledger).find(";2026-01/" + IdOf(1) + ".xml;"), std::string::npos) << ReadFile(ledger);
  // Two runs at once on one ledger take turns: neither loses the other's rows.
  const std::string base = ReadFile(ledger);
  // Each return answers a different event, so a ledger that took both must show two receipts. If
  // one is missing, one run has overwritten the other's row.
  for (int k : {1, 2})
    WriteFile(dir.Path("r" + std::to_string(k) + ".xml"),
              Signed(EventReturn(IdOf(k), "1234567-01-001-2026-000000" + std::to_string(k)),
                     "retornoEvento", "IDRET0000000000001"));
  // A lost update depends on timing and may not show in a single try, so the race is run five
  // times, each from the same starting ledger. Without the lock both commands could read base, and
  // the last to write would drop the other's receipt.
  for (int attempt = 0; attempt < 5; ++attempt) {
    WriteFile(ledger, base);
    const std::string one = kEfin + " recibos --livro " + Quote(ledger) + " " + Quote(dir.Path("r1.xml"));
    const std::string two = kEfin + " recibos --livro " + Quote(ledger) + " " + Quote(dir.Path("r2.xml"));
    // Both commands run in the background and wait holds the shell until they finish; only then
    // may the ledger be read. Their output is thrown away, as the ledger alone decides.
    RunCommand("(" + one + " & " + two + " & wait) >/dev/null 2>&1");
    const std::string after = ReadFile(ledger);
    EXPECT_NE(after.find("1234567-01-001-2026-0000001"), std::string::npos) << after;
    EXPECT_NE(after.find("1234567-01-001-2026-0000002"), std::string::npos) << after;
  }
  // The editors find the semester's ledger above a month's folder.
  std::string relative;
  // The event lies one folder below the ledger, so the search has to climb. relative receives the
  // event's path as seen from the ledger, the same form the rows use.
  const auto found = efin::filing::Ledger::Beside(dir.Path("eventos/2026-02/" + IdOf(2) + ".xml"),
                                                    nullptr, &relative);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(relative, "2026-02/" + IdOf(2) + ".xml");
  // A run that fails leaves the ledger as it was.
  const std::string kept = ReadFile(ledger);
  // An opening tag cut short, which no XML parser accepts. It lies beside good events, so the run
  // meets it while it also has files it could handle.
  WriteFile(dir.Path("eventos/2026-02/quebrado.xml"), "<eFinanceira");
  EXPECT_EQ(RunCommand(kEfin + " lote --saida " + Quote(dir.Path("lotes")) + " " +
                       Quote(dir.Path("eventos")) + " 2>&1")
                .code,
            1);
  EXPECT_EQ(ReadFile(ledger), kept);
}


// Event 1's row is bent in three ways so that its file is not the event that was accepted, and
// excluir must refuse each; then an event of another declarant borrows the same id and retificar
// must refuse it.
TEST_F(Ledgers, RectificationsAndExclusionsQuoteOnlyTheEventTheLedgerNames) {
  Pack({{kMovement, 1}, {kMovement, 2}});
  ASSERT_EQ(Receipts(Signed(BatchReturn({EventReturn(IdOf(1), "1234567-01-001-2026-0000001"),
                                         EventReturn(IdOf(2), "1234567-01-001-2026-0000002")}),
                            "retornoLoteEventosAssincrono", "IDLOTE000000000001"))
                .code,
            0);
  const std::string base = ReadFile(ledger);
  // Puts another path in the file column of event 1. Searching for the id with ".xml;" skips the
  // id column at the start of the row, where no ".xml" follows.
  auto withFile = [&](const std::string& file) {
    std::string text = base;
    const std::string name = IdOf(1) + ".xml;";
    text.replace(text.find(name), name.size(), file + ";");
    return text;
  };
  // A real event placed outside the ledger's folder. Because "../segredo.xml" does exist, the
  // refusal has to come from the rule on the folder and not from a file that cannot be opened.
  WriteFile(dir.Path("segredo.xml"), ReadFile(dir.Path("eventos/" + IdOf(2) + ".xml")));
  const struct {
    const char* name;
    std::string ledgerText;
    std::string says;
  } cases[] = {
      {"a path going up", withFile("../segredo.xml"), "não está na pasta do livro"},
      {"an absolute path", withFile(dir.Path("segredo.xml")), "não está na pasta do livro"},
      {"another event's file", withFile(IdOf(2) + ".xml"), "o arquivo tem o id " + IdOf(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(ledger, c.ledgerText);
    const CommandRun run = RunCommand(kEfin + " excluir --livro " + Quote(ledger) + " " + IdOf(1) +
                                      " -o " + Quote(dir.Path("saida")) + " 2>&1");
    EXPECT_NE(run.code, 0) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    // The output folder itself must not exist, so the row is checked before anything is created.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("saida"))) << run.out;
  }
  // The same id on another declarant's event (signed, valid) is not the event accepted.
  WriteFile(ledger, base);
  std::string other = ReadFile(dir.Path("eventos/" + IdOf(1) + ".xml"));
  // Cutting at "<Signature" also takes off the closing tag of the document, which is why
  // "</eFinanceira>" is added back when the file is written.
  other = other.substr(0, other.find("<Signature"));
  // The 30 characters replaced are the tag, 16, and the 14 digits after it. The id stays that of
  // event 1, so the id alone would find a row with a receipt to quote.
  other.replace(other.find("<cnpjDeclarante>11222333000181"), 30,
                std::string("<cnpjDeclarante>") + kOtherDeclarant);
  std::filesystem::create_directories(dir.Path("outro"));
  WriteFile(dir.Path("outro/" + IdOf(1) + ".xml"), other + "</eFinanceira>");
  const CommandRun rectify = RunCommand(kEfin + " retificar --livro " + Quote(ledger) + " " +
                                        Quote(dir.Path("outro/" + IdOf(1) + ".xml")) + " 2>&1");
  EXPECT_EQ(rectify.code, 1) << rectify.out;
  EXPECT_NE(rectify.out.find("é de outro declarante que o 11222333000181 do livro"), std::string::npos)
      << rectify.out;
  // Ids drawn for two exclusions at once never meet, in the ledger or in the folder.
  const CommandRun a = RunCommand(kEfin + " excluir --livro " + Quote(ledger) + " " + IdOf(1));
  const CommandRun b = RunCommand(kEfin + " excluir --livro " + Quote(ledger) + " " + IdOf(2));
  ASSERT_EQ(a.code, 0) << a.out;
  ASSERT_EQ(b.code, 0) << b.out;
  // The first line of output names the file written, so equal outputs would mean that the second
  // exclusion had taken the first one's name.
  EXPECT_NE(a.out, b.out);
  // A file name the ledger cannot hold is refused by lote.
  std::filesystem::create_directories(dir.Path("quebra"));
  // The ledger keeps one event per line, so a line break inside a file name would cut its row in
  // two. The name is legal on Linux file systems, so lote has to look for it.
  std::filesystem::copy_file(dir.Path("eventos/" + IdOf(1) + ".xml"), dir.Path("quebra/a\nb.xml"));
  const CommandRun broken = RunCommand(kEfin + " lote --saida " + Quote(dir.Path("lotes3")) + " " +
                                       Quote(dir.Path("quebra/a\nb.xml")) + " 2>&1");
  EXPECT_EQ(broken.code, 1) << broken.out;
  EXPECT_NE(broken.out.find("quebra de linha"), std::string::npos) << broken.out;
}


// First the consistency checks of conferir: a coherent semester must pass, and one changed file at
// a time must make it fail. After that the same closing is signed, packed and sent for real.
TEST_F(Ledgers, APensionFundsSemesterIsCheckedPackedAndClosed) {
  const char* kPension = "editions/pension-v1_2_5/realistic.xml";
  std::string closing = ReadFile(DataFile("editions/closing-v1_2_2/realistic.xml"));
  // Removes a group with both its tags; the 3 added to the name's length covers "</" and ">". The
  // ">" in the search also keeps FechamentoMovOpFin from matching FechamentoMovOpFinAnual. The
  // group must be present, or erase throws.
  auto cut = [&](const std::string& group) {
    const std::size_t from = closing.find("<" + group + ">");
    const std::size_t to = closing.find("</" + group + ">") + group.size() + 3;
    closing.erase(from, to - from);
  };
  cut("FechamentoMovOpFin");
  cut("FechamentoMovOpFinAnual");
  const std::string months =
      "<FechamentoPP><FechamentoMes><anoMesCaixa>202601</anoMesCaixa><quantArqTrans>1</quantArqTrans>"
      "</FechamentoMes><FechamentoMes><anoMesCaixa>202602</anoMesCaixa><quantArqTrans>1</quantArqTrans>"
      "</FechamentoMes><FechamentoMes><anoMesCaixa>202603</anoMesCaixa><quantArqTrans>1</quantArqTrans>"
      "</FechamentoMes></FechamentoPP>";
  // The sample's own list of months gives way to one file in each of 202601, 202602 and 202603,
  // matching the three pension files made below. The 15 is the length of "</FechamentoPP>".
  closing.replace(closing.find("<FechamentoPP>"),
                  closing.find("</FechamentoPP>") + 15 - closing.find("<FechamentoPP>"), months);
  // The sample's 20-character id becomes that of event 5, the name under which the closing is
  // written; the other ids belong to the opening and the three months.
  closing.replace(closing.find("ID000000000000000001"), 20, IdOf(5));
  const std::string opening = ReadFile(DataFile("editions/opening-v1_2_1/realistic.xml"));
  // The last fault below is made by cutting this group out of the opening; without it in the
  // sample, that case would test nothing.
  ASSERT_NE(opening.find("<AberturaPP>"), std::string::npos);
  // Builds a whole semester in a new folder for each call, so one fault never leaks into the next.
  // The changes are written last: one under an existing name replaces that file, as for the
  // closing, and one under a new name, as for event 6, adds to the folder.
  auto conferir = [&](const std::map<std::string, std::string>& changes) {
    TempDir semester;
    std::vector<EventFile> files;
    Make({{"editions/opening-v1_2_1/realistic.xml", 1, nullptr, nullptr, false},
          {kPension, 2, "202601", nullptr, false},
          {kPension, 3, "202602", nullptr, false},
          {kPension, 4, "202603", nullptr, false}});
    // Only the XML files are carried over, so a ledger lying in eventos would not take part in
    // these checks.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path("eventos")))
      if (e.path().extension() == ".xml") std::filesystem::copy_file(e.path(), semester.Path(e.path().filename()));
    WriteFile(semester.Path(IdOf(5) + ".xml"), closing);
    for (const auto& [file, text] : changes) WriteFile(semester.Path(file), text);
    return RunCommand(kEfin + " conferir " + Quote(semester.Root()) + " 2>&1");
  };
  const CommandRun coherent = conferir({});
  // The unchanged semester has to pass first; otherwise the code 1 of the cases below could come
  // from the common files and not from the fault.
  EXPECT_EQ(coherent.code, 0) << coherent.out;
  // Replaces the first occurrence only. The text must contain it, as replace throws when find
  // comes back empty-handed, so a sample that changes stops the test instead of quietly making no
  // fault.
  auto with = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Each case changes one file. The two added months differ in kind: 202604 is inside the
  // opening's semester but missing from the closing's list, while 202607 falls outside the
  // semester altogether.
  const struct {
    const char* name;
    std::map<std::string, std::string> changes;
    std::string says;
  } faults[] = {
      {"the closing counts another number",
       {{IdOf(5) + ".xml",
         with(closing, "<anoMesCaixa>202602</anoMesCaixa><quantArqTrans>1", "<anoMesCaixa>202602</anoMesCaixa><quantArqTrans>2")}},
       "o fechamento conta 2 arquivo(s) de previdência privada (evtMovPP) em 202602, mas há 1"},
      {"a month the closing does not list",
       {{IdOf(6) + ".xml", with(with(ReadFile(DataFile(kPension)), "ID000000000000000001", IdOf(6)),
                                "<anoMesCaixa>202601", "<anoMesCaixa>202604")}},
       "há 1 arquivo(s) de previdência privada (evtMovPP) de 202604, mas o fechamento não lista esse mês"},
      {"a month outside the opening's semester",
       {{IdOf(6) + ".xml", with(with(ReadFile(DataFile(kPension)), "ID000000000000000001", IdOf(6)),
                                "<anoMesCaixa>202601", "<anoMesCaixa>202607")}},
       "mês fora do semestre da abertura"},
      {"a closing of the next package whose indicator says none",
       {{IdOf(5) + ".xml",
         with(with(ReadFile(DataFile("editions/closing-v1_5_0/realistic.xml")), "ID000000000000000001", IdOf(5)),
              "</infoFechamento>", "</infoFechamento><FechamentoPP><FechamentoPP>0</FechamentoPP></FechamentoPP>")}},
       "o fechamento diz sem movimento de previdência privada (evtMovPP), mas há arquivo(s) dele"},
      {"an opening without AberturaPP",
       {{IdOf(1) + ".xml",
         with(with(opening, "ID000000000000000001", IdOf(1)),
              opening.substr(opening.find("<AberturaPP>"),
                             opening.find("</AberturaPP>") + 13 - opening.find("<AberturaPP>")),
              "")}},
       "movimento de previdência privada de um declarante cuja abertura não tem AberturaPP"},
  };
  for (const auto& c : faults) {
    SCOPED_TRACE(c.name);
    const CommandRun run = conferir(c.changes);
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
  }

  // Signed and packed: the opening, then the months in order; the closing waits, then goes alone.
  std::filesystem::remove_all(dir.Path("eventos"));
  // Made with March ahead of January, while the batch is expected to hold the opening first and
  // then 202601, 202602 and 202603.
  Make({{"editions/opening-v1_2_1/realistic.xml", 1},
        {kPension, 4, "202603"},
        {kPension, 2, "202601"},
        {kPension, 3, "202602"}});
  WriteFile(dir.Path("eventos/" + IdOf(5) + ".xml"), closing);
  // The closing was assembled by hand above, so it is signed here in a step of its own. This comes
  // after its last change, since a later edit would break the signature.
  ASSERT_EQ(RunCommand("EFIN_SENHA=senha-de-teste " + kEfin + " sign --cert " +
                       Quote(keys_->Path("c.pfx")) + " --password-env EFIN_SENHA --in-place " +
                       Quote(dir.Path("eventos/" + IdOf(5) + ".xml")))
                .code,
            0);
  const CommandRun packed = RunCommand(kEfin + " lote --saida " + Quote(dir.Path("lotes")) + " " +
                                       Quote(dir.Path("eventos")) + " 2>&1");
  // Holding the closing back is normal progress and not a failure: the code is 0 and a message
  // says that it stays for later.
  EXPECT_EQ(packed.code, 0) << packed.out;
  EXPECT_NE(packed.out.find(IdOf(5) + ".xml: o fechamento fica para depois"), std::string::npos)
      << packed.out;
  EXPECT_EQ(BatchesIn(dir.Path("lotes"))["lote-11222333000181-001.xml"],
            (std::vector<std::string>{IdOf(1), IdOf(2), IdOf(3), IdOf(4)}));
  std::vector<std::string> answers;
  // Only the four packed events are answered. Event 5 has not been sent, and an answer naming it
  // here would not belong to this batch.
  for (int k = 1; k <= 4; ++k)
    answers.push_back(EventReturn(IdOf(k), "1234567-01-001-2026-000000" + std::to_string(k)));
  const CommandRun answered = Receipts(
      Signed(BatchReturn(answers), "retornoLoteEventosAssincrono", "IDLOTE000000000001"));
  EXPECT_EQ(answered.code, 0) << answered.out;
  // The very same command on the same folder gives another result now, because the ledger says
  // that the four events are accepted: they stay out, and nothing holds the closing back.
  const CommandRun closed = RunCommand(kEfin + " lote --saida " + Quote(dir.Path("lotes")) + " " +
                                       Quote(dir.Path("eventos")) + " 2>&1");
  EXPECT_EQ(closed.code, 0) << closed.out;
  EXPECT_EQ(BatchesIn(dir.Path("lotes"))["lote-11222333000181-002.xml"], std::vector<std::string>{IdOf(5)})
      << closed.out;
  // The closing is packed but not yet answered, and conferir still finds the semester in order.
  EXPECT_EQ(RunCommand(kEfin + " conferir " + Quote(dir.Path("eventos")) + " 2>&1").code, 0);
}


// An accepted event stays "aceito" until the authority accepts what corrects it; then the ledger
// says which event rectified or excluded it (an exclusion outweighing a rectification), and the
// column that ties them survives a save.
TEST(LedgerStates, AnEventIsRectifiedOrExcludedOnlyOnceItsCorrectionIsAccepted) {
  using namespace efin::filing;
  const std::string r1 = "1234567-01-001-2026-0000001", r2 = "1234567-01-002-2026-0000002",
                    r3 = "1234567-01-003-2026-0000003";
  // Built in memory, with no file or command behind it, so the states can be tested apart from
  // packing and returns.
  Ledger ledger;
  ledger.Put({.id = "ID1", .event = "evtMovOpFin", .state = kAccepted, .receipt = r1});
  // ID2 already points at r1 through corrects, but it is only packed. The next line checks that
  // this intention alone does not change what is said of ID1.
  ledger.Put({.id = "ID2", .event = "evtMovOpFin", .state = kPacked, .corrects = r1});
  EXPECT_EQ(StateLine(ledger, *ledger.Find("ID1")), "aceito pela Receita com o recibo " + r1);
  // The same id is put again, now accepted and with its own receipt; this takes the place of the
  // packed row.
  ledger.Put({.id = "ID2", .event = "evtMovOpFin", .state = kAccepted, .receipt = r2, .corrects = r1});
  EXPECT_EQ(StateLine(ledger, *ledger.Find("ID1")),
            "retificado (o recibo " + r1 + " foi retificado pelo evento ID2, aceito com o recibo " +
                r2 + ")");
  ledger.Put({.id = "ID3", .event = "evtExclusao", .state = kAccepted, .receipt = r3, .corrects = r1});
  // The 9 counts bytes, not letters: "excluído" has 8 letters, and the accented one takes two
  // bytes in UTF-8. ID2's accepted rectification is still there, so this also shows the exclusion
  // winning.
  EXPECT_EQ(StateLine(ledger, *ledger.Find("ID1")).substr(0, 9), "excluído");
  // The link goes one way: ID3 corrects r1, but no row corrects r3, so there is nothing to return.
  EXPECT_EQ(ledger.CorrectedBy(*ledger.Find("ID3")), nullptr);

  efin::testing::TempDir dir;
  std::string why;
  ASSERT_TRUE(ledger.Save(dir.Path("recibos.csv"), why)) << why;
  const auto again = Ledger::Read(dir.Path("recibos.csv"));
  ASSERT_TRUE(again) << again.Why();
  // corrects is what ties ID3 to ID1; were it lost in the file, ID1 would read as plainly accepted
  // again after the next load.
  EXPECT_EQ(again->Find("ID3")->corrects, r1);
}

// The authority's times as the ledger reads them: a zone when one is said, Brasília's when none
// is; anything else is no time.
TEST(LedgerStates, TimesAreReadWithTheirZoneOrBrasilias) {
  // Zeroed first, so minutes, seconds and the fields not set below hold no leftovers. Years count
  // from 1900 and months from 0, so 6 is July.
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 6;
  tm.tm_mday = 1;
  tm.tm_hour = 10;
  // timegm reads the fields as UTC whatever the machine's zone is; mktime would make the expected
  // values depend on where the test runs.
  const std::time_t utc = timegm(&tm);
  // A zone ahead of UTC is subtracted, one behind is added: 10:00+01:30 is 08:30 UTC, 5400 seconds
  // less, and 10:00-02:00 is 12:00. With no zone, 10:00 counts as UTC-3 and becomes 13:00. The
  // rest must give no time at all, including near misses such as a point with no digits, a space
  // at the end or an offset without its colon.
  const struct {
    const char* text;
    std::optional<std::time_t> is;
  } cases[] = {
      {"2026-07-01T10:00:00Z", utc},
      {"2026-07-01T10:00:00", utc + 3 * 3600},
      {"2026-07-01T10:00:00.123-02:00", utc + 2 * 3600},
      {"2026-07-01T10:00:00+01:30", utc - 5400},
      {"", std::nullopt},
      {"2026-07-01", std::nullopt},
      {"2026-07-01T10:00", std::nullopt},
      {"2026-13-01T10:00:00", std::nullopt},
      {"2026-07-01T10:00:00.Z", std::nullopt},
      {"2026-07-01T10:00:00 ", std::nullopt},
      {"2026-07-01T10:00:00+0100", std::nullopt},
      {"2026-07-01T10:61:00", std::nullopt},
      {"x026-07-01T10:00:00", std::nullopt},
  };
  // Optionals are compared whole, so a text that should be refused fails the test if it yields any
  // time, even zero.
  for (const auto& c : cases) EXPECT_EQ(efin::filing::ParseDateTime(c.text), c.is) << c.text;
}

}  // namespace
