// Fixtures that live as long as the application object and no longer. A benchmark's shared
// fixture (a library, a store, a window, a helper process) is made at first use and handed here;
// the benchmark's main frees what was kept, the last first, before its application object goes.
// A function-local static would instead be destroyed after main returned, with Qt already gone,
// and crash the program after its figures.
//
//     Library& library() {
//         static Library& lib = kept::keep(std::make_unique<Library>());
//         return lib;
//     }
#pragma once

#include <memory>
#include <vector>

namespace kept {

inline std::vector<std::shared_ptr<void>>& objects() {
    static std::vector<std::shared_ptr<void>> all;
    return all;
}

template <class T>
T& keep(std::unique_ptr<T> object) {
    T& kept = *object;
    objects().push_back(std::shared_ptr<T>(std::move(object)));
    return kept;
}

// Frees what was kept, the last first. The benchmark's main calls it while its application lives.
inline void release() {
    while (!objects().empty()) objects().pop_back();
}

}  // namespace kept
