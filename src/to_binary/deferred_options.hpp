// The scheduler of the block reader: the options of every family but the
// plain one are kept in file order until they fill the queue or something
// else is to happen (a -D, the end of what is read in blocks), then applied
// family by family, each by a loop of its own, where the processor has no
// kind of option to guess. A plain option is applied at once: a few
// instructions and no branch; a run that makes findings keeps it as well,
// and tells what it found by a loop of its own too.
#pragma once

#include "to_binary/option_context.hpp"
#include "to_binary/option_handlers.hpp"
#include "to_binary/option_rows.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace optswap {

template <class Context>
class DeferredOptions {
public:
    // The tokens kept for later: up to the short text and the letters before it.
    static constexpr std::size_t kLongestShortToken = kLongestShortText + 1;

    explicit DeferredOptions(Context& context) : context_(context) {}
    DeferredOptions(const DeferredOptions&) = delete;
    DeferredOptions& operator=(const DeferredOptions&) = delete;

    // Takes the option of a short token after kept others; returns how many
    // are kept now. The count lives in the caller's register rather than
    // here: the image's byte stores may alias any object whose address is known.
    std::size_t take(std::size_t kept, SettingsImage& image, const OptionRow& row, const std::uint8_t* token,
                     unsigned length) {
        static_assert(reports_as_its_family<Family::plain, store_value>());
        store_value(image, row, token);
        // A plain option's place is taken again by the next option; in a
        // run that makes findings it is kept too, to tell what it found.
        tokens_[kept] = token;
        lengths_[kept] = static_cast<std::uint8_t>(length);
        kept += Context::kFindings || row.family != Family::plain;
        if (kept == kCapacity)
            kept = apply(kept);
        return kept;
    }
    // The option of a longer token, after those kept. Such tokens are rare,
    // and out of line their code leaves the loop that finds tokens its registers.
    [[gnu::noinline]] std::size_t take_long(std::size_t kept, const std::uint8_t* token, unsigned length) {
        apply(kept);
        apply_token(context_, token, length);
        return 0;
    }
    // Applies the kept options: before anything that reads what they
    // change or says something. Returns how many are kept then: none.
    std::size_t apply(std::size_t count) {
        if (count == 0)
            return 0;
        // Each family's options, in order, without a branch on the family.
        OfFamily of_family;
        std::array<std::size_t, kFamilies> counts{};
        for (std::size_t i = 0; i < count; ++i) {
            const auto family = static_cast<std::size_t>(kOptionRows[tokens_[i][0]].family);
            of_family[family][counts[family]++] = static_cast<std::uint8_t>(i);
        }
        if constexpr (Context::kFindings)
            apply_family<Family::plain, report_plain_value>(of_family, counts);
        apply_family<Family::w_option, set_w_option<QuietContext<Context>>>(of_family, counts);
        apply_family<Family::p_or_u, set_p_or_u_option<QuietContext<Context>>>(of_family, counts);
        apply_family<Family::roomy, store_short_string<QuietContext<Context>>>(of_family, counts);
        apply_family<Family::warning, store_string_option<Context>>(of_family, counts);
        return 0;
    }

private:
    static constexpr std::size_t kCapacity = 64;
    using OfFamily = std::array<std::array<std::uint8_t, kCapacity>, kFamilies>;

    // The kept options of a family, in order, by its handler.
    template <Family kFamily, auto kHandler>
    void apply_family(const OfFamily& of_family, const std::array<std::size_t, kFamilies>& counts) {
        static_assert(reports_as_its_family<kFamily, kHandler>(), "see Family: messages in file order");
        const auto f = static_cast<std::size_t>(kFamily);
        for (std::size_t j = 0; j < counts[f]; ++j)
            kHandler(context_, tokens_[of_family[f][j]], lengths_[of_family[f][j]]);
    }

    Context& context_;
    std::array<const std::uint8_t*, kCapacity> tokens_;
    std::array<std::uint8_t, kCapacity> lengths_;
};

}  // namespace optswap
