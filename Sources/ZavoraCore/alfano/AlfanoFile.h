// The ".alf" container of a downloaded Alfano session: the session's raw entry block, its lap
// table and its recorded data, kept unchanged so that the session can be rebuilt later. Written
// and read by the core (operations 87 and 88). Reading fails with AlfanoError::invalidFile for a
// container that is short, has the wrong magic, or whose entry is not a valid entry; writing
// throws `Nucleo::Failure` only when the core fails (out of memory for the data).
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include "alfano/AlfanoEntry.h"

namespace zavora::AlfanoFile {

struct Contents {
    AlfanoEntry entry;  // index 0
    QByteArray sectors;
    QByteArray data;
};

QByteArray encode(QByteArrayView entry, QByteArrayView sectors, QByteArrayView data);
Contents decode(QByteArrayView container);

}  // namespace zavora::AlfanoFile
