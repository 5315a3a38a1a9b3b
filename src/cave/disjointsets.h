// Sets of items that joins merge: sections joined into groups, stations
// equated into one point. find() gives each set's one representative.
#pragma once

#include <cstddef>
#include <numeric>
#include <vector>

namespace quavin::cave {

class DisjointSets {
public:
    explicit DisjointSets(std::size_t n) : parent_(n) {
        std::iota(parent_.begin(), parent_.end(), 0);
    }
    std::size_t find(std::size_t i) {
        while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
        return i;
    }
    void unite(std::size_t a, std::size_t b) { parent_[find(a)] = find(b); }

private:
    std::vector<std::size_t> parent_;
};

}  // namespace quavin::cave
