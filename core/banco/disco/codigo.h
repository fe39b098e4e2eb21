// Encoding and decoding of the folder's two file formats (see formato.h): records, journal
// entries, snapshot images, and the replay of a journal. Pure functions over bytes; the file work
// is in disco.h. Counts read from a file are never trusted for allocation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "banco/banco.h"
#include "wire/wire.h"

namespace nucleo::banco::disco {

void put_registro(wire::W& w, const Registro& r);
// Reads a record; a short or invalid field leaves the reader unreadable. With `imagem`, the
// owner of the bytes being read, the record's fields view those bytes instead of copying them.
Registro get_registro(wire::R& r, const std::shared_ptr<const void>& imagem = nullptr);
// One journal entry body (kind byte and fields).
void put_entrada(wire::W& w, const Entrada& e);
// Whole journal entries (length, hash, body), one after another, as one change: every entry but
// the last is marked with the number of entries that follow it.
void put_entradas(wire::W& w, const std::vector<Entrada>& entradas);

// The snapshot image of a database.
std::vector<std::uint8_t> exportar(const Banco& banco);

// The same image handed out in pieces of about `pedaco` bytes, in order, to `saida`, which returns
// false to stop (the export then returns false). The header's hash field (bytes 8 to 11) goes out
// as zero; `soma` receives the hash, for the writer to put there. A snapshot is written this way
// in large sequential writes from one reused buffer, never built whole in memory.
bool exportar_em_pedacos(const Banco& banco, std::size_t pedaco,
                         const std::function<bool(std::span<const std::uint8_t>)>& saida,
                         std::uint32_t& soma);
Res<Banco> de_bytes(std::span<const std::uint8_t> bytes);
// The same from an image kept in memory for as long as any record read from it is unchanged:
// the records' fields are views into it, not copies.
Res<Banco> de_imagem(std::shared_ptr<const std::uint8_t[]> imagem, std::size_t tamanho);

// Applies every valid journal entry in order, a change only when all of its entries are whole;
// returns the length of the valid part (the end of the last change applied).
std::uint64_t reaplicar(Banco& banco, std::span<const std::uint8_t> diario);

}  // namespace nucleo::banco::disco
