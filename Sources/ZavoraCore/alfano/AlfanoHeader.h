// The header of a recorded Alfano session (the first two pages of its data): date and time of the
// recording, track and driver names, and the memory address the logger keeps at offset 4.
// Decoded by the core (operation 85); bytes without the header marker or with an impossible date
// or time give no header. Names that do not fit in the bytes given are empty.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace zavora {

struct AlfanoHeader {
    QString date;  // DD/MM/YYYY
    QString time;  // HH:MM:SS
    QString track;
    QString driver;
    qint64 next = 0;  // passed on as the logger wrote it

    static std::optional<AlfanoHeader> make(QByteArrayView bytes);

    bool operator==(const AlfanoHeader&) const = default;
};

}  // namespace zavora
