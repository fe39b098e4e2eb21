// A fresh temporary folder made this process's TMPDIR while the object lives, so that the files an
// operation leaves in TMPDIR (downloads in progress, their ".part" files) can be found and counted.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include "ScopedEnv.h"

namespace velmora_test {

class ScopedTmpDir {
public:
    ScopedTmpDir() : m_env("TMPDIR", m_dir.path().toStdString()) {}
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    ScopedEnv m_env;
};

}  // namespace velmora_test
