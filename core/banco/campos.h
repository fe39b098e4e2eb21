// The fields of one record, kept flat: one block of bytes holding every field in name order, each
// as it is stored on disk (u32 length and the name, u32 length and the canonical JSON text, i64
// stamp). A database of a hundred thousand records is loaded, copied into the undo log and written
// to a snapshot as one block per record, instead of a tree of nodes and strings per field: opening
// a folder copies each record's fields in one piece, and writing a snapshot copies them back out.
//
// Records have few fields (a handful to a few dozen), so a lookup walks the block; a change
// rebuilds it. Iteration gives (name, field) pairs of views into the block, valid until the next
// change.
//
// A record read from a snapshot image that is kept in memory does not even copy its block: it
// views the image and shares its ownership, and takes a copy of its own only when it changes.
// Opening a folder then allocates nothing per field and nothing per record for its fields.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "wire/wire.h"

namespace nucleo::banco {

// One field as written: its canonical JSON text ("null" for a cleared field) and the stamp of its
// last change.
struct Campo {
    std::string valor;
    std::int64_t t = 0;
    friend bool operator==(const Campo&, const Campo&) = default;
};

// One field as read: views into the record's block.
struct CampoLido {
    std::string_view valor;
    std::int64_t t = 0;
};

class Campos {
public:
    class Iter {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::pair<std::string_view, CampoLido>;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;

        Iter() = default;
        explicit Iter(const char* p) : p_(p) {}
        value_type operator*() const;
        Iter& operator++();
        Iter operator++(int) {
            Iter x = *this;
            ++*this;
            return x;
        }
        bool operator==(const Iter& o) const { return p_ == o.p_; }

    private:
        const char* p_ = nullptr;
    };

    Iter begin() const { return Iter(dados().data()); }
    Iter end() const { return Iter(dados().data() + dados().size()); }
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }

    // The field of that name, or nothing.
    std::optional<CampoLido> achar(std::string_view nome) const;
    bool contem(std::string_view nome) const { return achar(nome).has_value(); }
    // The field of that name; throws std::out_of_range when there is none.
    CampoLido at(std::string_view nome) const;

    // Adds the field, or replaces its value and stamp.
    void definir(std::string_view nome, std::string_view valor, std::int64_t t);
    void insert_or_assign(std::string_view nome, const Campo& c) { definir(nome, c.valor, c.t); }
    // Gives every field the stamp t.
    void carimbar(std::int64_t t);

    // `campos[nome] = Campo{...}`: adds or replaces, as insert_or_assign.
    class Atribuir {
    public:
        Atribuir(Campos& c, std::string_view nome) : c_(c), nome_(nome) {}
        Atribuir& operator=(const Campo& campo) {
            c_.definir(nome_, campo.valor, campo.t);
            return *this;
        }

    private:
        Campos& c_;
        std::string nome_;
    };
    Atribuir operator[](std::string_view nome) { return Atribuir(*this, nome); }

    // The stored form: u32 count, then the fields.
    void escrever(wire::W& w) const;
    // Reads the stored form; a short or invalid field leaves the reader unreadable. Fields in
    // strictly increasing name order (as every writer of ours puts them) are taken in one piece:
    // as a view when the reader's bytes belong to `imagem` (which the fields then share), as a
    // copy otherwise. Any other order is sorted, a later field of the same name replacing an
    // earlier one.
    static Campos ler(wire::R& r, const std::shared_ptr<const void>& imagem = nullptr);

    friend bool operator==(const Campos& a, const Campos& b) {
        return a.n_ == b.n_ && a.dados() == b.dados();
    }

private:
    std::string_view dados() const { return imagem_ ? vista_ : std::string_view(proprio_); }
    // Before a change: the block becomes the record's own.
    void tornar_proprio();

    std::string proprio_;
    std::string_view vista_;              // the block inside imagem_, when there is one
    std::shared_ptr<const void> imagem_;  // the snapshot image the block is viewed in
    std::uint32_t n_ = 0;
};

}  // namespace nucleo::banco
