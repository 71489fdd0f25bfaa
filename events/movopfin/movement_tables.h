/*
 * Gives the tables of the movement form names by group, so that code can refer to one without
 * repeating its designer name. Each constant is a string literal, which lives as long as the
 * program, so a row may hold it by view.
 */
#pragma once

// The tables both versions of the movement form have: their designer names, by the group each
// edits.

namespace efin::movement {

constexpr const char* kIdeDeclarado = "ValueListEditor6";
// The numbers do not follow the order of the groups: 27 stands here between 6 and 4, so a name
// cannot be worked out from its neighbours.
constexpr const char* kTpDeclarado = "ValueListEditor27";
constexpr const char* kNifDeclarado = "ValueListEditor4";
constexpr const char* kPaisEnderecoDeclarado = "ValueListEditor7";
constexpr const char* kPaisResidDeclarado = "ValueListEditor8";
constexpr const char* kPaisNacionalidadeDeclarado = "ValueListEditor9";
constexpr const char* kProprietarios = "ValueListEditor10";
constexpr const char* kNifProprietario = "ValueListEditor11";
constexpr const char* kPaisEnderecoProprietario = "ValueListEditor12";
constexpr const char* kPaisResidProprietario = "ValueListEditor13";
// The run goes from 13 to 15 here.
constexpr const char* kPaisNacionalidadeProprietario = "ValueListEditor15";
constexpr const char* kReportavelProprietario = "ValueListEditor16";
constexpr const char* kMesCaixa = "ValueListEditor17";
constexpr const char* kMedJudicConta = "ValueListEditor18";
constexpr const char* kInfoConta = "ValueListEditor19";
constexpr const char* kReportavelConta = "ValueListEditor20";
constexpr const char* kIntermediario = "ValueListEditor21";
constexpr const char* kFundo = "ValueListEditor22";
constexpr const char* kBalancoConta = "ValueListEditor23";
constexpr const char* kPgtosAcum = "ValueListEditor24";
constexpr const char* kTpPgto = "ValueListEditor28";
constexpr const char* kCambio = "ValueListEditor25";
constexpr const char* kMedJudicCambio = "ValueListEditor26";

}  // namespace efin::movement
