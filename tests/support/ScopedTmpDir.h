// A fresh temporary folder made this process's TMPDIR while the object lives, so that the files an
// operation leaves in TMPDIR can be found and counted. ScopedCacheDir does the same for the
// user's cache folder (XDG_CACHE_HOME), where the program keeps downloads in progress.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include "ScopedEnv.h"

namespace velmora_test {

// A fresh folder named by an environment variable while the object lives.
class ScopedEnvFolder {
public:
    explicit ScopedEnvFolder(const char* variable) : m_env(variable, m_dir.path().toStdString()) {}
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    ScopedEnv m_env;
};

struct ScopedTmpDir : ScopedEnvFolder {
    ScopedTmpDir() : ScopedEnvFolder("TMPDIR") {}
};

struct ScopedCacheDir : ScopedEnvFolder {
    ScopedCacheDir() : ScopedEnvFolder("XDG_CACHE_HOME") {}
};

}  // namespace velmora_test
