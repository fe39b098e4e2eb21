// Import and export texts (see TransferTexts.h).
#include "ZavoraUI/database/TransferTexts.h"

#include <algorithm>

namespace zavora::TransferTexts {

namespace {
// Builds the texts of the import and export alerts from counts, name lists and the import summary.
// The functions keep no state and choose singular or plural by the count. Long lists are cut after
// a fixed number of entries, and `failureLines` does the cutting and ordering for the failures of
// both directions.
const QString explanation = QStringLiteral(
    "Substituir troca o que está na pasta. Manter os dois grava com um número no nome.");
}

QString importResultTitle(const ImportSummary& s) {
    return s.imported.isEmpty() ? QStringLiteral("Nada importado")
                                : QStringLiteral("Importação concluída");
}

// Each part added to the summary brings its own blank line and is left out when its list is empty.
QString importResultText(const ImportSummary& s) {
    QString text = s.text();
    if (!s.imported.isEmpty())
        text += QStringLiteral(
            "\n\nDefina piloto, campeonato, pista e categoria no painel de etiquetas.");
    if (!s.failed.isEmpty()) {
        QList<Failure> failures;
        for (auto it = s.failed.cbegin(); it != s.failed.cend(); ++it)
            failures.append({it.key(), it.value()});
        text += QStringLiteral("\n\n") + failureLines(failures);
    }
    if (!s.skipped.isEmpty()) {
        QStringList names = s.skipped;
        // Sorted before the cut, so the names shown are the first five in order and not the first
        // five met.
        std::stable_sort(names.begin(), names.end());
        QString list = names.mid(0, listedSkipped).join(QStringLiteral(", "));
        // Seven skipped files give five names followed by " e mais 2"; exactly five give no
        // suffix.
        if (names.size() > listedSkipped)
            list += QStringLiteral(" e mais ") + QString::number(names.size() - listedSkipped);
        text += QStringLiteral("\n\nFora da importação (não são .xrk nem .xrz): ") + list + u'.';
    }
    return text;
}

QString exportMessage(qsizetype ids) {
    return QStringLiteral("Escolha a pasta para ") +
           (ids == 1 ? QStringLiteral("o arquivo da sessão")
                     : QStringLiteral("os arquivos das ") + QString::number(ids) +
                           QStringLiteral(" sessões")) +
           u'.';
}

QString clashTitle(const QStringList& names) {
    if (names.size() == 1)
        return QStringLiteral("Já existe \"") + names.first() + QStringLiteral("\" nessa pasta");
    return QString::number(names.size()) + QStringLiteral(" arquivos já existem nessa pasta");
}

QString clashText(const QStringList& names) {
    // A single name already stands in the title from `clashTitle`, so only the explanation is
    // needed.
    if (names.size() == 1) return explanation;
    QString list = names.mid(0, listedFailures).join(QStringLiteral(", "));
    if (names.size() > listedFailures) list += QStringLiteral("…");
    return list + QStringLiteral("\n\n") + explanation;
}

// Three failures with no copy give "Nada exportado"; one failure beside two copies gives "1 não
// foi exportada".
QString exportFailureTitle(qsizetype failures, qsizetype copies) {
    if (copies == 0) return QStringLiteral("Nada exportado");
    return QString::number(failures) + QStringLiteral(" não ") +
           (failures == 1 ? QStringLiteral("foi exportada") : QStringLiteral("foram exportadas"));
}

// The list is taken by value, so sorting leaves the caller's order alone.
QString failureLines(QList<Failure> failures) {
    std::stable_sort(failures.begin(), failures.end(),
                     [](const Failure& a, const Failure& b) { return a.first < b.first; });
    QStringList lines;
    for (qsizetype i = 0; i < failures.size() && i < listedFailures; ++i)
        lines.append(failures[i].first + QStringLiteral(": ") + failures[i].second);
    return lines.join(u'\n');
}

}  // namespace zavora::TransferTexts
