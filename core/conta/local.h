// The module's local work: the debug text of a record database error (quoted in failure texts),
// folder creation readable by the owner only, writing a file through a temporary name, and
// reading a file only when it really lies inside a given folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "banco/banco.h"
#include "util/result.h"

namespace nucleo::conta {

namespace fs = std::filesystem;

// NaoAberto, NaoEObjeto, Json("…"), Disco("…"), Corrompido("…").
std::string depurar(const banco::Erro& e);

// Creates `pasta` and every missing ancestor with permission bits 0700 (before the umask);
// folders that exist are left as they are. The error is the file system's text.
util::Result<void, std::string> criar_pastas(const fs::path& pasta);

// Writes `bytes` to `temporario` (0600), syncs it, renames it onto `destino` and syncs the
// folder: after a crash the destination holds the old content or the whole new one.
util::Result<void, std::string> gravar_trocando(const fs::path& temporario, const fs::path& destino,
                                                std::string_view bytes);

// Writes `bytes` to `raiz` joined with `partes` (folders, then the file name): the root and
// missing folders are made 0700, the bytes go to a 0600 temporary file beside the target (the name
// with its extension replaced by "baixando"), synced, then renamed over the target. `raiz` is
// trusted and may itself be a link; below it no component may be a symbolic link, the target
// included: such a write fails and touches nothing behind the link. A write that fails once its
// temporary file is made (a full disk, say) removes that file; the target stays as it was.
util::Result<void, std::string> gravar_sem_links(const fs::path& raiz,
                                                 const std::vector<std::string>& partes,
                                                 std::string_view bytes);

// True when the path, resolved with its links, is `raiz` or lies below it (both resolved).
bool dentro(const fs::path& raiz, const fs::path& caminho);

// The whole content of a regular file that, resolved with its links, lies inside `raiz`.
std::optional<std::string> ler_dentro(const fs::path& raiz, const fs::path& caminho);

// A path text as UTF-8 with invalid sequences replaced.
std::string texto_do_caminho(const fs::path& p);

}  // namespace nucleo::conta
