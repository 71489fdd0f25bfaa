#pragma once

// What the files of the window share beyond its class: the keys of its stored preferences, the
// reading of them, and small helpers. Not for use outside the window.

#include "editor_window.h"

#include <QLabel>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <string>
#include <optional>
#include <string_view>

namespace efin {

inline constexpr const char* kSchemaFolderKey = "validacao/pastaEsquemas";
// The sizes of the file shown and of the findings, and the findings' column widths, as numbers
// ("400 160"): Qt's own saved states are not checked when restored, and a damaged one crashed.
inline constexpr const char* kDividerKey = "validacao/divisorTamanhos";
inline constexpr const char* kColumnsKey = "validacao/colunasLarguras";
inline constexpr const char* kFolderKey = "dialogos/ultimaPasta";
// Only the certificate's path is remembered, never its password.
inline constexpr const char* kCertificateKey = "assinatura/ultimoCertificado";
// The line under the tables while no row with help is selected.
inline const QString kHintPlaceholder =
    QStringLiteral("Selecione uma linha para ver o que ela recebe: significado, formato e valores.");

// A settings file is a file from outside: every stored value is checked before it is used, and
// one that cannot be used is left aside (its key named in `ignored`) for the default.
std::optional<QString> StoredText(const char* key, QStringList* ignored);
// Sizes stored as "a b c": exactly `count` whole numbers from `least` to `most`.
std::optional<QList<int>> StoredSizes(const char* key, qsizetype count, int least, int most,
                                      QStringList& ignored);
QString SizesText(const QList<int>& sizes);
// The settings key of the version last chosen in the editor of `event`.
QString LayoutKey(std::string_view event);

// Remembers the declarant's identification for every editor.
void RememberProfile(const std::map<std::string, std::string>& profile);

// A label that wraps and is not selectable.
QLabel* MakeLabel(const QString& text, QWidget* parent, const char* name = nullptr);
// The platform's own file dialogs.
std::unique_ptr<IFileDialogs> PlatformFileDialogs();

}  // namespace efin
