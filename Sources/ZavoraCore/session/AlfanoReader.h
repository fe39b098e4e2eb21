// The session of a stored Alfano download (the ".alf" container), read by the core (operation
// 89). Failures: AlfanoError::invalidFile for a container or header that is not valid, XRKError
// noGPS for a download with fewer than 20 samples, FileReadError for a file that cannot be read.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstddef>

#include "session/XRKSession.h"

namespace zavora::AlfanoReader {

inline constexpr std::size_t sampleSize = 26;
inline constexpr std::size_t markerSize = 7;
inline constexpr double samplePeriod = 0.1;

XRKSession parse(QByteArrayView container);
XRKSession read(const QString& path);

}  // namespace zavora::AlfanoReader
