// The analysis tab's screen: with a session open, the views bar, a rule and the card board of the
// current view; with none, the reading spinner ("Lendo a sessão…"), the read error ("Não foi
// possível abrir esta sessão" above the reason) or the empty state, which offers "Abrir a sessão
// mais recente" when the library has a session whose file is there. A load error therefore shows
// only while no session is open; comparing a second session keeps the board on screen.
//
// The screen keeps no analysis data: views and cards live in the layout model, laps, cursor and
// zoom in the analysis model, and the axis and notes settings in the settings. It builds each
// card's view through the card builder (CardKinds), handing it the grip and the title items
// (`leading`) and the minimise and close controls (`trailing`); a minimised card shows its strip,
// and a chart card, when two chart cards share the view, carries the active-chart marks.
#pragma once

#include <QPointer>
#include <QWidget>

#include "analysis/layout/AnalysisCard.h"

class QLabel;
class QStackedWidget;

namespace zavora {

class AnalysisState;
class CardsBoard;
class DownloadsStore;
class MainButton;
class MessageBlock;
class Settings;
class ViewsBar;

class AnalysisView : public QWidget {
    Q_OBJECT
public:
    static inline const QString readingText = QStringLiteral("Lendo a sessão…");
    static inline const QString errorTitle = QStringLiteral("Não foi possível abrir esta sessão");
    static inline const QString emptyTitle = QStringLiteral("Escolha uma sessão");
    static inline const QString emptyDetail =
        QStringLiteral("Na barra lateral, ou com o botão direito numa sessão da Database.");
    static inline const QString openNewestText = QStringLiteral("Abrir a sessão mais recente");

    AnalysisView(DownloadsStore& store, AnalysisState& state, Settings& settings,
                 QWidget* parent = nullptr);

    // ---- What tests and pictures look at
    ViewsBar* bar() const { return m_bar; }
    CardsBoard* board() const { return m_board; }
    QWidget* currentPage() const;
    QWidget* readingPage() const { return m_reading; }
    QWidget* errorPage() const { return m_error; }
    QWidget* emptyPage() const { return m_empty; }
    MessageBlock* errorMessage() const { return m_errorMessage; }
    MainButton* openNewestButton() const { return m_openNewest; }

    // The view of one card, as the board builds it (also for the pictures).
    QWidget* cardView(const AnalysisCard& card, QWidget* parent);

private:
    void refresh();
    void refreshEmpty();

    QPointer<DownloadsStore> m_store;
    AnalysisState& m_state;
    Settings& m_settings;
    ViewsBar* m_bar;
    QWidget* m_rule;
    QStackedWidget* m_pages;
    QWidget* m_reading;
    QWidget* m_error;
    MessageBlock* m_errorMessage;
    QWidget* m_boardPage;
    CardsBoard* m_board;
    QWidget* m_empty;
    MainButton* m_openNewest;
};

// A centred message: a 48 px symbol in grey, a 20 px bold title and a detail text below.
class MessageBlock : public QWidget {
    Q_OBJECT
public:
    MessageBlock(const QString& symbol, const QString& title, const QString& detail,
                 QWidget* parent = nullptr);
    void setDetail(const QString& detail);
    QString title() const;
    QString detail() const;

private:
    QLabel* m_title;
    QLabel* m_detail;
};

}  // namespace zavora
