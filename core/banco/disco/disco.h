// The files of one open database folder: the lock "banco.trava", the snapshot "banco.zvdb" and
// the journal "banco.diario". Opening reads the snapshot and replays the journal; every change is
// appended to the journal with one data flush; past a threshold the journal is folded into a new
// snapshot, written beside the old one and moved over it.
//
// One writer per folder. The opening that takes the exclusive lock (flock, released when its
// handle closes, also by the kernel when the process dies) is the writer: it appends, cuts a
// damaged journal tail and compacts. An opening that cannot take the lock (another process, or
// this process under another path text) reads the same files but is read-only: it cuts nothing,
// appends nothing, and refuses every write with `kSomenteLeitura`. Two appenders on one journal
// would otherwise lose each other's changes at the holder's next compaction.
//
// A change is replayed whole or not at all: its entries are marked as one unit (formato.h), so a
// write stopped part-way by a crash leaves nothing of it applied at the next open, even when some
// of its entries reached the file whole.
//
// A failed append never leaves torn bytes: the journal is cut back to its length before the
// append. If even that cut fails, the journal stays marked and every later append first retries
// the cut; until one succeeds, writes fail.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "banco/banco.h"

namespace nucleo::banco::disco {

inline constexpr const char* kSomenteLeitura =
    "banco em uso por outro processo: aberto somente para leitura";

class Disco {
public:
    Disco() = default;
    ~Disco();
    Disco(const Disco&) = delete;
    Disco& operator=(const Disco&) = delete;

    // The file work of an open: folder, lock, snapshot, journal replay, cut, early compaction.
    static Res<std::pair<Banco, std::unique_ptr<Disco>>> abrir(const std::string& pasta);

    // Appends the entries with one write and one data flush; compacts when due.
    Res<void> gravar(const Banco& banco, const std::vector<Entrada>& entradas);
    // Writes a new snapshot from `banco` and empties the journal (only with the lock).
    Res<void> compactar(const Banco& banco);

    bool travado() const { return trava_ >= 0; }
    std::uint64_t escritos() const { return escritos_; }
    const std::string& pasta() const { return pasta_; }

private:
    std::string caminho(std::string_view nome) const;

    std::string pasta_;
    std::uint64_t escritos_ = 0;  // appended since the last compaction
    std::uint64_t tamanho_ = 0;   // the journal's length made of whole, flushed entries
    bool sujo_ = false;           // a cut back to tamanho_ is still owed
    int diario_ = -1;
    int trava_ = -1;
};

// Turns a failed file operation (errno) into Erro::Disco with the platform's text.
Erro io(int erro, std::string_view oque);

}  // namespace nucleo::banco::disco
