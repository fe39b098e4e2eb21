// The math-channel page's decisions (see MathChannelRules.h).
#include "ZavoraUI/database/channels/MathChannelRules.h"

#include <cmath>
#include <limits>

#include "ZavoraUI/kit/Fmt.h"
#include "library/DatabaseEntry.h"
#include "math/MathEngine.h"

namespace zavora::MathRules {

// Only exactly 1 takes the singular, so an empty search result reads "0 canais".
QString count(qsizetype n) {
    return QString::number(n) + (n == 1 ? QStringLiteral(" canal") : QStringLiteral(" canais"));
}

QString deleteButton(qsizetype marked) {
    if (marked == 1) return QStringLiteral("Excluir canal");
    return QStringLiteral("Excluir ") + QString::number(marked) + QStringLiteral(" canais");
}

// The name appears in the singular title only; for 2 or more it is ignored and the number stands
// in its place.
QString confirmTitle(qsizetype count, const QString& name) {
    if (count == 1) return QStringLiteral("Excluir \u201C") + name + QStringLiteral("\u201D?");
    return QStringLiteral("Excluir ") + QString::number(count) + QStringLiteral(" canais?");
}

QString confirmMessage(bool anyUserMade) {
    return anyUserMade ? QStringLiteral("Os canais criados por você são apagados de vez. Os outros "
                                        "dá para restaurar no fim da lista.")
                       : QStringLiteral("Some da Análise. Dá para restaurar no fim da lista.");
}

QString importNotice(qsizetype count, const QString& fileName) {
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" canal importado de ")
                       : QStringLiteral(" canais importados de ")) +
           fileName + u'.';
}

QString importFailure(const QString& fileName) {
    return QStringLiteral("Não foi possível ler ") + fileName +
           QStringLiteral(": não parece um .ajmc do Race Studio 3.");
}

// Each word goes through the same fold as `searchText`, because `matches` compares the two sides
// character by character.
QStringList searchPieces(const QString& text) {
    QStringList out;
    for (const QString& p : text.split(u' ', Qt::SkipEmptyParts)) out.append(Browse::fold(p));
    return out;
}

QString searchText(const QString& name, const QString& description) {
    return Browse::fold(name + u' ' + description);
}

// Every piece must occur somewhere in the text, in any order and also inside a word. An empty list
// matches everything.
bool matches(const QString& foldedText, const QStringList& pieces) {
    for (const QString& p : pieces)
        if (!foldedText.contains(p)) return false;
    return true;
}

namespace {

// Walks inward from both ends and leaves inner blanks alone. Text made only of blanks stops with a
// equal to b and gives an empty string.
QString trimmed(const QString& s, bool lines) {
    auto blank = [lines](QChar c) {
        return c == u' ' || c == u'\t' || (lines && (c == u'\n' || c == u'\r'));
    };
    qsizetype a = 0, b = s.size();
    while (a < b && blank(s.at(a))) ++a;
    while (b > a && blank(s.at(b - 1))) --b;
    return s.mid(a, b - a);
}

}  // namespace

QString trimBlanks(const QString& s) { return trimmed(s, false); }
QString trimFormula(const QString& s) { return trimmed(s, true); }

double importedFrequency(double hz) {
    // The bounds are open at 0 and closed at the maximum: 1000 passes unchanged, while 0 and
    // 1000.5 both become 10.
    if (!std::isfinite(hz) || hz <= 0 || hz > maxFrequency) return defaultFrequency;
    return hz;
}

QList<double> frequencyChoices(double current) {
    QList<double> out{2, 5, 10, 20, 25, 50, 100};
    // NaN is kept out because it equals nothing and would break the ordering the sort needs. A
    // current value of 12.5 lands between 10 and 20.
    if (!out.contains(current) && !std::isnan(current)) out.append(current);
    std::sort(out.begin(), out.end());
    return out;
}

QString frequencyLabel(double hz) {
    const double whole = std::trunc(hz);
    // The limit lies just under 2^63 (about 9.22e18), so the cast to long long below cannot
    // overflow.
    if (!std::isfinite(whole) || std::fabs(whole) >= 9.2e18) return Fmt::missing;
    return QString::number(static_cast<long long>(whole)) + QStringLiteral(" Hz");
}

std::optional<QString> syntax(const QString& formula, const Checker& check) {
    // Blankness is judged on the trimmed text, but the checker receives the formula exactly as
    // typed.
    if (trimFormula(formula).isEmpty()) return QStringLiteral("Escreva a fórmula");
    return check ? check(formula) : MathEngine::check(formula);
}

bool clash(ChannelKind kind, const QString& name, const QString& ownID,
           const QList<AnalysisChannel>& all) {
    if (kind != ChannelKind::newChannel && kind != ChannelKind::user) return false;
    // Compared trimmed, so "RPM " counts as the same name as "RPM".
    const QString want = trimBlanks(name);
    for (const AnalysisChannel& c : all) {
        // A user channel finds itself in the list; without this skip it could never keep its own
        // name.
        if (kind == ChannelKind::user && c.id == ownID) continue;
        if (c.name.compare(want, Qt::CaseInsensitive) == 0) return true;
    }
    // A catalog name is refused even when no listed channel carries it at the moment.
    return ChannelCatalog::channelNamed(want).has_value();
}

bool canSave(ChannelKind kind, const QString& name, const std::optional<QString>& syntax,
             bool clash) {
    // A fixed channel has no name or formula to edit, so neither can hold back its save.
    if (kind == ChannelKind::fixed) return true;
    return !trimBlanks(name).isEmpty() && !syntax && !clash;
}

}  // namespace zavora::MathRules

namespace zavora {

FormulaChecks::FormulaChecks(MathRules::Checker checker) : m_checker(std::move(checker)) {}

std::optional<QString> FormulaChecks::check(const QString& formula) {
    auto it = m_known.constFind(formula);
    if (it != m_known.cend()) return *it;
    // The whole memory is dropped at 4096 entries, before the insert, so it never grows past that
    // number. Forgotten formulas are simply checked again.
    if (m_known.size() >= 4096) m_known.clear();
    // Counts only the questions that reach the checker, not the answers taken from memory.
    ++m_asked;
    std::optional<QString> verdict = m_checker ? m_checker(formula) : MathEngine::check(formula);
    m_known.insert(formula, verdict);
    return verdict;
}

}  // namespace zavora
