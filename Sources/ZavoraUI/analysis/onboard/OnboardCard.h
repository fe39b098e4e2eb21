// The onboard video card of the analysis board: the video linked to one session of the open
// analysis, kept in step with the board's cursor. While paused, the picture shows the frame of
// the cursor's moment; while playing, the picture moves the cursor along the lap until the lap's
// end; the gauges of that moment are drawn over the picture. The user attaches a video by
// dropping a file on the card or choosing one, synchronises it once from the frame where a lap
// starts, and nudges it frame by frame.
//
// Two modes: *synced* when the session's video has an offset and the sync panel is not held
// open, else *free* (the video runs on its own and the sync panel sits under it). Of several
// video cards only one drives the cursor (`AnalysisState::playingCard`: starting synced
// playback pauses the others) and one answers the space bar (`spaceCard`: the card last
// entered by the pointer).
//
// The card reads everything from the models on each change (its board card by id in the
// layout, the analysis model, the library's tags, the settings "analiseEixo" and
// "onboardSemSom", its player) and keeps only what the user is doing with it (the sync panel
// held open, the lap picked there, the last refusal, a drag over it, the gauge scale of the
// session). What a change of those values sets off (a new file loads, a moved cursor seeks, a
// new lap pauses) runs when the value changes, not for the value the card starts with. The card
// takes part only while shown: showing it loads the video and takes the space bar when no card
// has it; hiding it gives both ids back and closes the player (shown again, a card that does not
// follow the cursor goes back to the frame it showed).
//
// At every size the board gives a card its controls stay whole: the picture shrinks first, the
// rows under it fold (OnboardSyncPanel::fold, OnboardControls::fold), and what still does not
// fit scrolls (sideways too, to a button wider than the card). The picture fills the card keeping
// its ratio; where the rows cannot show under it anyway, it keeps the card's width and the body
// scrolls, rather than shrink to a thumbnail.
//
// The space bar is watched on the application's event stream but handled only for the card's
// own window, only when it came back to the window unused (the focused button, check box, list
// or lap row gets its space), and never while a modal dialog or a popup is open or the focused
// widget takes typed text (see OnboardRules::spaceKey).
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "ZavoraUI/analysis/board/CardContext.h"
#include "ZavoraUI/analysis/onboard/OnboardHeader.h"
#include "ZavoraUI/analysis/onboard/OnboardOverlay.h"
#include "ZavoraUI/analysis/onboard/OnboardPlayer.h"
#include "ZavoraUI/analysis/onboard/OnboardRules.h"
#include "analysis/model/LapKey.h"
#include "library/SessionTags.h"

class QScrollArea;
class QStackedLayout;

namespace zavora {

class DesktopActions;
class EmptyBody;
class OnboardControls;
class OnboardSyncPanel;
class SessionDatabase;
class VideoChooser;
class VideoView;
struct LapTrace;

struct OnboardServices {
    std::shared_ptr<VideoChooser> chooser;
    std::shared_ptr<DesktopActions> desktop;
};

// The board's builder for cards of kind "video": a card over the live player.
QWidget* makeOnboardCard(const CardContext& ctx);

class OnboardCard : public QWidget {
    Q_OBJECT
public:
    static inline const QString mutedKey = QStringLiteral("onboardSemSom");

    OnboardCard(const CardContext& ctx, std::unique_ptr<OnboardPlayer> player,
                OnboardServices services);
    ~OnboardCard() override;

    // ---- What the card works from, as of the last change
    QUuid cardId() const { return m_cardId; }
    std::optional<LapKey> lap() const { return m_lap; }
    std::optional<QString> sessionId() const { return m_sessionId; }
    std::optional<SessionVideo> video() const { return m_video; }
    bool hasVideo() const { return m_video.has_value(); }
    bool isFree() const { return m_free; }
    std::optional<double> target() const { return m_target; }
    bool isOutside() const { return m_outside; }
    OnboardStatSet shownStats() const { return m_shown; }
    OnboardRules::Body body() const;
    bool byTime() const { return m_byTime; }
    bool muted() const;
    std::optional<int> pinnedSession() const { return m_pinned; }
    // The card's own state.
    bool syncing() const { return m_syncing; }
    std::optional<LapKey> syncLap() const { return m_syncLap; }
    std::optional<QString> error() const { return m_error; }
    bool dropping() const { return m_dropping; }
    OnboardScale scale() const { return m_scale; }
    int spaces() const { return m_spaces; }
    // The overlay drawn over the picture now, if any.
    std::optional<OnboardOverlay::Input> overlay() const;
    // The lap time shown under a synchronised picture, or none when it is left out.
    std::optional<double> controlsLapTime() const;

    AnalysisState& state() const { return m_state; }
    OnboardPlayer& player() const { return *m_player; }

    // ---- What the user does
    void togglePlay();
    // Stores the offset that makes `lap` start at the frame on screen.
    void sync(const LapKey& lap);
    // Shifts the stored offset by −`seconds` (one frame: the picture at the same cursor shows
    // the neighbouring frame).
    void nudge(double seconds);
    // Pauses and shows the frame `frames` away from the one on screen (the offset stays).
    void step(int frames);
    // Pauses and shows video time `seconds` (the sync panel's slider).
    void scrub(double seconds);
    // Checks the file and links it to the session (a drop, the file chooser).
    QCoro::Task<> add(QString path);
    // Asks for a video file and adds it.
    QCoro::Task<> choose();
    // The card menu's entries.
    void chooseSession(int s);
    void startSyncing();
    void cancelSyncing();
    void showInFiles();
    void removeVideo();
    void setSyncLap(const LapKey& lap);
    void toggleMuted();
    void switchStat(OnboardStat stat, bool on);
    void openGauges();

    // ---- The pieces, for tests and pictures
    OnboardHeader* header() const { return m_header; }
    VideoView* view() const { return m_view; }
    OnboardSyncPanel* syncPanel() const { return m_syncPanel; }
    OnboardControls* controls() const { return m_controls; }
    EmptyBody* emptyBody() const { return m_empty; }
    OnboardGaugeMenu* gaugeMenu() const { return m_gaugeMenu; }

signals:
    // Something the pieces show changed.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();
    // One pass of `refresh`: read the models, run the hooks, update the pieces.
    void recompute();
    // The control the user goes on with: the add button without a picture, else the play button
    // of the row under the picture (the frame adjustment while the cursor's moment is not in the
    // video and play is off).
    QWidget* nextControl() const;
    // Hands the focus to `nextControl` when the part of the card under it went away.
    void keepFocus();
    void refreshPicture();
    // The video time of the moment the card shows, which the gauges, the lap time under the
    // picture and the charts' cursor all read: the frame on screen while playing (it moves the
    // cursor), else the cursor's moment (the frame on screen holds it).
    double moment() const;
    void fitPicture();
    void appear();
    void disappear();
    QCoro::Task<> load(std::optional<QString> path);
    void playingChanged();
    void setDropping(bool dropping);
    std::shared_ptr<const LapTrace> trace();
    SessionDatabase* database() const;
    void watchDatabase();

    AnalysisState& m_state;
    Settings& m_settings;
    QUuid m_cardId;
    std::unique_ptr<OnboardPlayer> m_player;
    OnboardServices m_services;

    // From the models.
    std::optional<int> m_pinned;
    std::optional<QStringList> m_stats;
    std::optional<LapKey> m_lap;
    std::optional<QString> m_sessionId;
    std::optional<SessionVideo> m_video;
    std::optional<LapSpan> m_span;
    bool m_free = true;
    std::optional<double> m_target;
    bool m_outside = false;
    bool m_byTime = false;
    OnboardStatSet m_shown;
    // The card's own.
    bool m_syncing = false;
    // A file was chosen from the card: once its picture is ready (or refused) the focus goes to
    // the card's next control, as long as the keyboard is still in the card.
    bool m_focusWhenReady = false;
    std::optional<LapKey> m_syncLap;
    std::optional<QString> m_error;
    bool m_dropping = false;
    OnboardScale m_scale;
    int m_spaces = 0;
    // The values the change hooks last saw, while shown.
    bool m_active = false;
    std::optional<QString> m_seenPath;
    std::optional<QString> m_seenSession;
    std::optional<LapKey> m_seenLap;
    bool m_seenByTime = false;
    bool m_seenMuted = false;
    std::optional<double> m_seenTarget;
    // Where the video stood when the card was last hidden (another tab): shown again, a card
    // that does not follow the cursor goes back there.
    struct Left {
        QString path;
        double at = 0;
    };
    std::optional<Left> m_left;
    bool m_filtering = false;
    bool m_refreshing = false;
    bool m_again = false;
    std::shared_ptr<const LapTrace> m_trace;
    QPointer<SessionDatabase> m_watched;

    OnboardHeader* m_header;
    QScrollArea* m_scroll;
    QStackedLayout* m_stack;
    EmptyBody* m_empty;
    QWidget* m_picturePage;
    VideoView* m_view;
    OnboardSyncPanel* m_syncPanel;
    OnboardControls* m_controls;
    QPointer<OnboardGaugeMenu> m_gaugeMenu;
};

}  // namespace zavora
