// The texts of importing and exporting session files: the panels' titles and messages, the
// import result alert, the name-clash alert and the export failure alert. Failure lists are
// ordered by file name (plain character order, stable) and cut after five lines; the counts in
// titles and summaries still cover every failure.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "downloads/DownloadRecords.h"

namespace zavora::TransferTexts {

// One failed file: its name and why.
using Failure = QPair<QString, QString>;
constexpr int listedFailures = 5;

inline const QString importTitle = QStringLiteral("Importar sessões");
// The import panel takes files and folders alike.
inline const QString importMessage =
    QStringLiteral("Escolha arquivos .xrk ou .xrz do MyChron (ou uma pasta com eles).");
inline const QString importPrompt = QStringLiteral("Importar");
inline const QString exportTitle = QStringLiteral("Exportar sessões");
inline const QString exportPrompt = QStringLiteral("Exportar");
inline const QString keepBoth = QStringLiteral("Manter os dois");
inline const QString replace = QStringLiteral("Substituir");
inline const QString cancel = QStringLiteral("Cancelar");

// How many skipped files the import result names; the others are counted.
constexpr int listedSkipped = 5;

// "Importação concluída" when something was imported, else "Nada importado".
QString importResultTitle(const ImportSummary& summary);
// The summary, the hint on tags, the failures, then the files of other kinds met in the folders
// and left out ("Fora da importação (não são .xrk nem .xrz): a_0107.alf, notas.txt").
QString importResultText(const ImportSummary& summary);

// "Escolha a pasta para o arquivo da sessão." / "… para os arquivos das 3 sessões."
QString exportMessage(qsizetype ids);
QString clashTitle(const QStringList& names);
QString clashText(const QStringList& names);
// Title of the failure alert: "2 não foram exportadas", or "Nada exportado" with no copy made.
QString exportFailureTitle(qsizetype failures, qsizetype copies);
QString failureLines(QList<Failure> failures);

}  // namespace zavora::TransferTexts
