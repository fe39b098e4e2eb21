// The "Voltas" block of the inspector: the laps of one stored session, read from its file off the
// GUI thread, each with a check box (ticked: the lap counts), its number, its time (struck through
// when unticked; the fastest kept timed lap in bold green) and the "saída"/"entrada" tag of out
// and in laps. Unticking edits the excluded set the inspector holds; the library recomputes the
// best lap when the inspector saves that set with the session read here.
//
// When the file cannot be read the block lists, read-only, the lap times kept with the download
// (a bar per lap, the fastest full width), or says it could not read them. The read starts the
// first time the block is shown; a result that arrives after the block is gone changes nothing.
#pragma once

#include <QSet>
#include <QWidget>
#include <optional>

#include "library/DatabaseEntry.h"
#include "session/XRKSession.h"

class QLabel;
class QStackedLayout;

namespace zavora {

class LapRowsView;
class LapBarsView;

class LapToggleList : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, loaded, failed };

    explicit LapToggleList(DatabaseEntry entry, QSet<qint64> excluded, QWidget* parent = nullptr);
    ~LapToggleList() override;

    State state() const { return m_state; }
    const std::optional<XRKSession>& session() const { return m_session; }
    const QSet<qint64>& excluded() const { return m_excluded; }
    // Presses the check box of lap `number` (as a click does).
    void toggle(qint64 number);
    // The lap drawn as the fastest kept one, if any.
    std::optional<qint64> fastest() const;
    // Starts reading now (showing the block does it too).
    void load();
    // The painted rows, and where the row of the `index`-th lap lies in it.
    QWidget* rowsWidget() const;
    QRect rowRect(int index) const;

signals:
    void sessionRead(const std::optional<zavora::XRKSession>& session);
    void excludedEdited(const QSet<qint64>& excluded);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyRead(std::optional<XRKSession> session);

    DatabaseEntry m_entry;
    QSet<qint64> m_excluded;
    std::optional<XRKSession> m_session;
    State m_state = State::loading;
    bool m_started = false;
    QLabel* m_heading;
    QLabel* m_hint;
    QLabel* m_status;
    LapRowsView* m_rows;
    LapBarsView* m_bars;
};

}  // namespace zavora
