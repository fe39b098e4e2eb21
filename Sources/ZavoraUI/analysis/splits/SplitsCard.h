// The card of kind "splits" on the analysis board ("Parciais"): a title row (the board's grip and
// title items, the title, the "Tempo" / "Δ" switch, the board's controls) over the table of
// sector times per lap (`SplitsTableView`). The switch is the setting "parciaisDelta", shared by
// every splits card and kept across restarts.
//
// The table is a control surface: the check box of a lap counts it in (or out of) the statistics,
// its label shows it in the charts (or hides it), a sector's header focuses that sector on the
// map, a sector cell shows the lap and zooms the charts to the sector, and the context menu makes
// a lap the reference. The rows are built once per model change (`SplitsTable`), painted only
// where they are visible, with the header row fixed above them.
#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QImage>
#include <QStaticText>
#include <QWidget>
#include <functional>
#include <optional>

#include "ZavoraUI/analysis/board/CardContext.h"
#include "ZavoraUI/analysis/splits/SplitsTable.h"

namespace zavora {

class AnalysisState;
class Settings;

namespace SplitsSettings {
inline constexpr const char* deltaKey = "parciaisDelta";
}

// One button of the mode switch: its text on a faint fill while it is the chosen mode.
class SplitsModeButton : public QAbstractButton {
    Q_OBJECT
public:
    SplitsModeButton(const QString& text, const QString& help, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Never squeezed: a narrow card cuts its title instead ("Tempo" would read "emp").
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class SplitsTableView : public QAbstractScrollArea {
    Q_OBJECT
public:
    SplitsTableView(AnalysisState& state, Settings& settings, std::function<bool()> byTime,
                    QWidget* parent = nullptr);

    const SplitsTable& table();
    SplitsRules::Geometry geometry() const;
    // Where things are, in viewport coordinates (tests click them): a lap row's check box, its
    // label, a sector cell; a header cell in the header's coordinates.
    std::optional<QRect> checkBoxRect(const LapKey& key);
    std::optional<QRect> labelRect(const LapKey& key);
    std::optional<QRect> cellRect(const LapKey& key, int sector);
    QRect headerCellRect(int sector);
    QWidget* header() const { return m_header; }
    // Marks the table for a rebuild on the next paint (the model or the mode changed).
    void invalidate();
    // Counts the table's rebuilds (the accessible items of a rebuilt table are new ones).
    quint64 generation();
    // The laid-out text a cell is painted with (kept until the table is rebuilt); `cell` 0 is
    // the time, then the sectors, then the difference.
    const QStaticText& cellText(int row, int cell);

    // What a click on a lap row's parts does (also the accessible items' actions): count the lap
    // in or out of the statistics, show or hide it in the charts, show it and zoom to a sector.
    void toggleCounted(int row);
    void toggleShown(int row);
    void zoomTo(int row, int sector);
    // What a click on a sector's header does: focus it (or clear the focus when it has it).
    void focusSector(int sector);
    // A row's rectangle in viewport coordinates, and the x of a cell column (0: the time, then
    // the sectors, then the difference) in the same.
    QRect rowRect(int row);
    QRectF columnRect(int column, int row);
    // Counts the times the visible rows were drawn into the picture the viewport is painted
    // from (a repaint that changes nothing copies the picture).
    quint64 rowsDrawn() const { return m_rowsDrawn; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class SplitsHeader;
    struct Hit {
        int row = -1;
        enum class Part { none, check, label, cell } part = Part::none;
        int sector = -1;
    };
    Hit hitAt(QPoint viewportPoint);
    int rowTop(int row);
    void updateScrollBars();
    void paintHeader(QPainter& p);
    void headerClicked(QPoint point);
    QString headerHelp(QPoint point);
    QString help(QPoint viewportPoint);
    std::optional<int> rowOf(const LapKey& key);
    void setHover(int row);
    void paintRows(QPainter& p, const QRect& area);

    // Everything the rows' picture shows depends on: the table, the viewport's size and pixel
    // ratio, the scroll, the hovered row and the appearance.
    struct RowsKey {
        quint64 generation = 0;
        QSize size;
        qreal dpr = 0;
        int dx = 0, dy = 0;
        int hover = -1;
        bool dark = false;
        bool operator==(const RowsKey&) const = default;
    };

    AnalysisState& m_state;
    Settings& m_settings;
    std::function<bool()> m_byTime;
    SplitsTable m_table;
    std::vector<int> m_tops;
    // Per row, the cells' laid-out texts, made on the row's first paint (laying text out again
    // on every repaint costs more than drawing it).
    std::vector<std::vector<QStaticText>> m_texts;
    bool m_dirty = true;
    quint64 m_generation = 0;
    int m_hover = -1;
    QWidget* m_header;
    QImage m_rows;
    std::optional<RowsKey> m_rowsKey;
    quint64 m_rowsDrawn = 0;
};

class SplitsCard : public QWidget {
    Q_OBJECT
public:
    explicit SplitsCard(const CardContext& ctx);
    SplitsTableView* table() const { return m_table; }
    SplitsModeButton* modeButton(bool delta) const { return delta ? m_delta : m_time; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshMode();
    Settings& m_settings;
    SplitsTableView* m_table;
    SplitsModeButton* m_time;
    SplitsModeButton* m_delta;
    QWidget* m_leading = nullptr;
    QWidget* m_trailing = nullptr;
};

QWidget* makeSplitsCard(const CardContext& ctx);

}  // namespace zavora
