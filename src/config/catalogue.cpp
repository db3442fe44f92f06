#include "config/catalogue.hpp"

namespace optswap {

namespace {

template <std::size_t N>
std::optional<std::string_view> table_text(const std::array<std::string_view, N>& table,
                                           int value) {
    if (value < 0 || static_cast<std::size_t>(value) >= N)
        return std::nullopt;
    return table[static_cast<std::size_t>(value)];
}

constexpr std::array<std::string_view, 6> kMTable = {"mt", "ms", "mm", "mc", "ml", "mh"};
constexpr std::array<std::string_view, 3> kFTable = {"f-", "f+", "f87"};
constexpr std::array<std::string_view, 3> kOneTable = {"", "1", "2"};

// The table must list every valid identifier, in order, where descriptor() expects it.
constexpr bool items_in_place() {
    for (std::size_t i = 0; i < kItems.size(); ++i)
        if (item_position(kItems[i].identifier) != i)
            return false;
    return true;
}
static_assert(items_in_place());

}  // namespace

std::optional<std::string_view> m_table_text(int value) { return table_text(kMTable, value); }
std::optional<std::string_view> f_table_text(int value) { return table_text(kFTable, value); }
std::optional<std::string_view> one_table_text(int value) { return table_text(kOneTable, value); }

}  // namespace optswap
