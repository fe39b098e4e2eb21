// The bar above the analysis board: the saved views as tabs (click to open, double click or
// "Renomear…" to rename in place, "Excluir view" from the right-click menu) with "Nova View"; the
// "Cartão" menu that adds a card to the view; and, at the right, the notes toggle, the two-step
// zoom ("Zoom" arms it, a drag over a chart picks the stretch, "Volta inteira" goes back) and the
// axis ("Distância" or "Tempo", kept in "analiseEixo"). Notes shown are kept in
// "analiseAnotacoes".
//
// The bar keeps only the rename in progress: which view is being renamed (by its id, so that
// removing or reordering other views never sends the name to the wrong one) and the text typed so
// far. Return stores the name through the layout model (which trims it and ignores a blank one),
// Escape leaves it; opening another view does not end the renaming. Everything else is read from
// the models at once when they change.
//
// When the full bar does not fit its width (a narrow window), "Nova View", "Zoom" and "Volta
// inteira" fold into their icons, with their labels as tooltips, and long view names are elided.
//
// Every item takes the focus (Tab or a click) and shows the accent ring; Tab walks the bar in the
// order it is seen, and a view opened from its focused tab leaves the focus on that tab.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

class QMenu;

namespace zavora {

class AnalysisState;
class BarButton;
class BarGroup;
class Settings;

// The in-place name field of a view tab: Return submits, Escape cancels.
class ViewNameField : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

signals:
    void cancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class ViewsBar : public QWidget {
    Q_OBJECT
public:
    static inline const QString notesKey = QStringLiteral("analiseAnotacoes");
    static inline const QString tabHelp =
        QStringLiteral("Clique para abrir; duplo clique para renomear");
    static inline const QString newViewHelp =
        QStringLiteral("Nova view com gráfico (GPS Speed e Time Compare) e mapa da pista");

    ViewsBar(AnalysisState& state, Settings& settings, QWidget* parent = nullptr);

    // ---- What tests look at and drive
    // One per view, in order; null for the view being renamed (its field shows instead).
    QList<BarButton*> tabs() const { return m_tabs; }
    ViewNameField* nameField() const { return m_field; }
    BarButton* newViewButton() const { return m_newView; }
    BarButton* cardButton() const { return m_card; }
    QMenu* cardMenu() const { return m_cardMenu; }
    BarButton* notesButton() const { return m_notes; }
    BarButton* zoomButton() const { return m_zoom; }
    BarButton* wholeLapButton() const { return m_whole; }
    BarButton* distanceButton() const { return m_distance; }
    BarButton* timeButton() const { return m_time; }
    // The menu of the tab of view `index` ("Renomear…", "Excluir view").
    QMenu* tabMenu(int index);
    bool compact() const { return m_compact; }

    // The rename of view `index` starts (as a double click does).
    void startRename(int index);
    // The "Onboard (vídeo)" item: a video card, pinning the existing one to its session first
    // when there are two sessions to show.
    void addOnboard();
    // An axis button: "distancia" or "tempo".
    void chooseAxis(const QString& axis);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Rebuilds the tabs when the views' names or order or the view on screen changed (most
    // layout changes, such as a divider drag, touch none of them).
    void viewsChanged();
    void rebuildTabs();
    void refreshTools();
    void fitWidth();
    // The bar's focusable items as they are seen: the tabs (or the name field), then the tools.
    QList<QWidget*> focusOrder() const;
    void submitRename();
    void cancelRename();

    AnalysisState& m_state;
    Settings& m_settings;
    BarGroup* m_viewsGroup;
    QList<BarButton*> m_tabs;
    QPointer<ViewNameField> m_field;
    BarButton* m_newView;
    BarButton* m_card;
    QMenu* m_cardMenu;
    BarButton* m_notes;
    BarButton* m_zoom;
    BarButton* m_whole;
    BarButton* m_distance;
    BarButton* m_time;
    std::optional<QUuid> m_renaming;
    QString m_viewName;
    bool m_compact = false;
    bool m_fitting = false;
    // What the tabs were built for: each view's id and name, and the view on screen.
    QStringList m_built;
};

}  // namespace zavora
