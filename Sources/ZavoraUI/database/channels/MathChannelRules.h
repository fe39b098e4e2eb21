// The decisions of the math-channel page and its editor, apart from any widget: the count line,
// the removal button and dialog texts, the import notices, the search, the editor's name clash,
// formula check, save rule and frequency choices, and the cap on imported frequencies. Table
// tests pin them. `FormulaChecks` remembers the engine's verdict per formula text, so a page of
// hundreds of formulas asks the core once per distinct formula, not once per keystroke.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "ZavoraUI/database/channels/ChannelInfo.h"

namespace zavora::MathRules {

// "1 canal", "12 canais".
QString count(qsizetype n);
// "Excluir canal", "Excluir 3 canais".
QString deleteButton(qsizetype marked);
// "Excluir "Nome"?" for one channel, "Excluir 3 canais?" for more.
QString confirmTitle(qsizetype count, const QString& name);
QString confirmMessage(bool anyUserMade);
// "1 canal importado de freios.ajmc.", "2 canais importados de freios.ajmc."
QString importNotice(qsizetype count, const QString& fileName);
// "Não foi possível ler notas.txt: não parece um .ajmc do Race Studio 3."
QString importFailure(const QString& fileName);

// The search words (split at spaces, folded for a case- and accent-blind match).
QStringList searchPieces(const QString& text);
// A channel's folded search text: its name, a space and its description line.
QString searchText(const QString& name, const QString& description);
bool matches(const QString& foldedText, const QStringList& pieces);

// Trims spaces and tabs (names, units); `trimFormula` also line breaks.
QString trimBlanks(const QString& s);
QString trimFormula(const QString& s);

// An imported frequency the engine can honour: a value that is not finite, ≤ 0 or above 1,000
// becomes 10 Hz, the engine's own default.
double importedFrequency(double hz);
inline constexpr double defaultFrequency = 10;
inline constexpr double maxFrequency = 1000;

// 2, 5, 10, 20, 25, 50, 100 and the current value, without repeats, ascending.
QList<double> frequencyChoices(double current);
// "12 Hz" for 12.5 (the whole part); "—" for what is not a finite number in range.
QString frequencyLabel(double hz);

using Checker = std::function<std::optional<QString>(const QString&)>;
// Why the formula cannot be saved: "Escreva a fórmula" when blank, else the engine's error.
std::optional<QString> syntax(const QString& formula, const Checker& check);
// Whether the typed name is taken (new and user channels only): by another listed channel, or by
// a catalog entry, letter case ignored.
bool clash(ChannelKind kind, const QString& name, const QString& ownID,
           const QList<AnalysisChannel>& all);
bool canSave(ChannelKind kind, const QString& name, const std::optional<QString>& syntax,
             bool clash);

}  // namespace zavora::MathRules

namespace zavora {

// The engine's check of each formula text, remembered (bounded; GUI thread only).
class FormulaChecks {
public:
    explicit FormulaChecks(MathRules::Checker checker = {});
    std::optional<QString> check(const QString& formula);
    int asked() const { return m_asked; }

private:
    MathRules::Checker m_checker;
    QHash<QString, std::optional<QString>> m_known;
    int m_asked = 0;
};

}  // namespace zavora
