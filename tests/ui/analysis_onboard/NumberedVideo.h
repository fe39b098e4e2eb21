// The numbered test video the real-decoder tests share: 320 × 180, 30 frames a second, a
// keyframe every second, 4 s long; written once per test program by the fixture writer.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "VideoFixture.h"

namespace zavora::test {

constexpr int numberedFps = 30;
constexpr int numberedFrames = 120;

inline const QString& numberedVideo() {
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("numerado.mp4"));
        videofixture::Spec spec;
        spec.frames = numberedFrames;
        spec.fps = numberedFps;
        spec.gop = numberedFps;
        QString error;
        if (!videofixture::write(path, spec, &error)) ADD_FAILURE() << error.toStdString();
    }
    return path;
}

}  // namespace zavora::test
