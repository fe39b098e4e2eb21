// The background imagery of a map view, reusable by every map screen: `MapBackdrop` keeps the
// last picture obtained for the chosen background and fetch region and draws it placed for the
// region the view shows; `MapBackdropView` is the same as a widget of its own (with its credit);
// `MapCredit` is the attribution label; `MapBackgroundMenu` the background picker bound to the
// "analiseFundoMapa" setting.
//
// Reloading: the identity of a load is (background, fetch region, fetch size). When it changes,
// the running load is cancelled and a new one starts, after a 250 ms settle (on the injected
// clock) when a picture is already shown, so a burst of changes costs one fetch; the old picture
// stays until the new one is ready, and a failed load keeps it. A change of background clears the
// picture at once and loads without the wait. Drawing scales a copy of the picture near the needed
// resolution (`MapPicture::level`), so a pan or zoom frame never resamples the full bitmap.
#pragma once

#include <QFrame>
#include <QObject>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "maps/MapImagery.h"

class QMenu;
class QPainter;

namespace zavora {

class Clock;
class ClockTimer;
class Settings;

class MapBackdrop : public QObject {
    Q_OBJECT
public:
    static constexpr int settleMs = 250;

    MapBackdrop(MapImagery& imagery, Clock& clock, QObject* parent = nullptr);
    ~MapBackdrop() override;

    // What to fetch: the background and the region and size (points) to fetch at. A change of
    // the identity starts a load (see above).
    void setFetch(MapBackground background, const MapRegion& fetch, QSizeF fetchSize);
    MapBackground background() const { return m_background; }
    const std::optional<MapPicture>& loaded() const { return m_loaded; }

    // A copy of the picture scaled for a view: `image` (device pixels, ratio `dpr`) shows the
    // part `rect` of the view's square when the picture is placed at `placement`, over `ground`
    // where the picture is transparent (the copy is opaque).
    struct Scaled {
        QImage image;
        QRectF placement;
        QRectF rect;
        qreal dpr = 0;
        QColor ground;
    };
    // The work a view wants done on each new picture before it is shown (any thread).
    using Prepare = std::function<std::optional<Scaled>(const MapPicture&)>;
    // Asked on the GUI thread when a loaded picture is ready, for the view as it is then; the
    // job it gives (none: nothing to do) runs off the GUI thread and its copy comes with the
    // picture (`prepared`).
    void setPreparer(std::function<Prepare()> preparer) { m_preparer = std::move(preparer); }
    // Hands over, once, the copy made for the loaded picture before it was shown (none when
    // none was asked).
    std::optional<Scaled> takePrepared() { return std::exchange(m_prepared, std::nullopt); }
    // What a load does off the GUI thread for `picture`, done here (tests, benchmarks).
    std::optional<Scaled> prepareNow(const MapPicture& picture) const;
    // Shows `picture` (and the copy made for it) as a finished load does (the GUI thread's whole
    // part of a load).
    void take(MapPicture picture, std::optional<Scaled> prepared = std::nullopt);
    bool loading() const { return m_loading; }
    // "osm|<hash of the region>|2048x2048"
    static QString identity(MapBackground background, const MapRegion& fetch, QSizeF fetchSize);

    // Where the loaded picture goes in a view of `size` points that shows `view`: its covered
    // region placed by region arithmetic (metres east and north of the view's centre).
    static QRectF placement(const MapRegion& covered, const MapRegion& view, QSizeF size);
    // Draws the loaded picture placed for `view` in a view of `size` at the painter's origin;
    // `smooth` filters the scaling (off while the view moves).
    void paint(QPainter& painter, const MapRegion& view, QSizeF size, bool smooth = true) const;

signals:
    // The picture changed (loaded, replaced or cleared).
    void changed();

private:
    void restart(bool wait);
    QCoro::Task<> load(quint64 ticket, std::stop_token stop);

    MapImagery& m_imagery;
    Clock& m_clock;
    MapBackground m_background = MapBackground::none;
    MapRegion m_fetch;
    QSizeF m_fetchSize;
    QString m_identity;
    std::optional<MapPicture> m_loaded;
    std::optional<Scaled> m_prepared;
    std::function<Prepare()> m_preparer;
    std::unique_ptr<ClockTimer> m_settle;
    std::stop_source m_stop;
    quint64 m_ticket = 0;
    bool m_loading = false;
};

// The attribution of a background ("© OpenStreetMap", the satellite source's text) as a small
// label on the window colour; hidden for no background. It lets mouse events through.
class MapCredit : public QWidget {
    Q_OBJECT
public:
    explicit MapCredit(QWidget* parent = nullptr);
    void setText(const QString& attribution);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// A widget showing a backdrop over a region, for screens that stack their own drawing above it.
class MapBackdropView : public QWidget {
    Q_OBJECT
public:
    MapBackdropView(MapImagery& imagery, Clock& clock, QWidget* parent = nullptr);
    MapBackdrop& backdrop() { return m_backdrop; }
    // The region the widget's rectangle shows, and what to fetch (none: the region itself at the
    // widget's size).
    void setRegion(MapBackground background, const MapRegion& region,
                   std::optional<MapRegion> fetch = std::nullopt,
                   std::optional<QSizeF> fetchSize = std::nullopt);
    void setShowsCredit(bool shows);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCredit();
    MapImagery& m_imagery;
    MapBackdrop m_backdrop;
    MapRegion m_region;
    MapCredit* m_credit;
    bool m_showsCredit = true;
};

// The background picker: a menu button over the setting "analiseFundoMapa" with one checkable
// entry per background that can be chosen now (the satellite once configured). Its label is the
// map icon, or "Fundo: " and the current title when `showsTitle`.
class MapBackgroundMenu : public QToolButton {
    Q_OBJECT
public:
    MapBackgroundMenu(Settings& settings, MapImagery& imagery, bool showsTitle,
                      QWidget* parent = nullptr);

    // Adds the "Fundo do mapa" section (a title and the exclusive entries) to any menu; the
    // entries write the setting. Used by menus that hold more than the background.
    static void addSection(QMenu* menu, Settings& settings, const MapImagery& imagery);
    // The background a stored raw value stands for; a satellite not configured counts as none.
    static MapBackground current(const Settings& settings, const MapImagery& imagery);
    // "Fundo: " and the title.
    static QString label(MapBackground background);

    // With the title, room beside it for the menu's arrow, which the style draws in the button's
    // lower right corner (over the text of a button only as wide as its text).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    void refresh();
    Settings& m_settings;
    MapImagery& m_imagery;
    bool m_showsTitle;
};

}  // namespace zavora
