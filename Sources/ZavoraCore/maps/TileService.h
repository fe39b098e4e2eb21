// What the map imagery needs of a tile supplier: the tiles of one source, in the order asked,
// with a null image where a tile is missing. The live supplier is `TileFetcher` (disk cache, then
// the tile server); tests and the picture tool put a fake in its place.
#pragma once

#include <QCoroTask>
#include <QImage>
#include <stop_token>
#include <vector>

#include "maps/TileSource.h"

namespace zavora {

class TileService {
public:
    virtual ~TileService() = default;
    // Resolves when every tile is in or missing; a stop request makes it resolve at once with
    // what it has (the rest null).
    virtual QCoro::Task<std::vector<QImage>> tiles(TileSource source, std::vector<TileKey> keys,
                                                   std::stop_token stop) = 0;
};

}  // namespace zavora
