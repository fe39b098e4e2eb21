// What the map and splits card tests share: a library, a store and an analysis model with its own
// settings file and a fake clock, a synthetic session opened in it, and a fake tile service that
// draws plain tiles with QPainter and counts what it was asked.
#pragma once

#include <QPainter>
#include <QTemporaryDir>
#include <QUuid>

#include "analysis_model/ModelHelpers.h"
#include "downloads/DownloadsStore.h"
#include "maps/MapImagery.h"
#include "maps/TileService.h"
#include "ZavoraUI/analysis/board/CardContext.h"

namespace zavora::test {

class PlainTiles : public TileService {
public:
    QCoro::Task<std::vector<QImage>> tiles(TileSource, std::vector<TileKey> keys,
                                           std::stop_token) override {
        ++calls;
        std::vector<QImage> out;
        for (const TileKey& k : keys) {
            QImage t(256, 256, QImage::Format_ARGB32_Premultiplied);
            t.fill(QColor(200, 220, 180));
            QPainter p(&t);
            p.setPen(QColor(120, 140, 110));
            p.drawRect(0, 0, 255, 255);
            p.drawText(QRect(0, 0, 256, 256), Qt::AlignCenter,
                       QStringLiteral("%1/%2").arg(k.x).arg(k.y));
            out.push_back(t);
        }
        co_return out;
    }
    int calls = 0;
};

struct Board {
    QTemporaryDir dir;
    FakeClock clock;
    Settings settings{dir.filePath(QStringLiteral("velmora.conf"))};
    DownloadsStore store{SessionStorage(dir.path()), DownloadsStore::Clients{}};
    AnalysisState state{settings, clock};
    PlainTiles tiles;
    MapImagery imagery{settings, tiles};

    Board() {
        state.setDatabase(&store.database());
        MapImagery::install(&imagery);
    }
    ~Board() { MapImagery::install(nullptr); }

    void open(int laps = 6) {
        state.show(squareData(timedLaps(laps)), row(QStringLiteral("4242"), QStringLiteral("a.xrz")));
    }
    CardContext context(QWidget* parent = nullptr) {
        return CardContext{store, state, settings, QUuid::createUuid(), nullptr, nullptr, parent};
    }
};

}  // namespace zavora::test
