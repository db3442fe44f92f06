// What an option works on during one text-to-binary run: the settings
// image, what it passes on to later options, and where its warnings go:
// as the classic message lines, or as findings with the place of their
// option. Which of the two is fixed when the run is compiled, so the
// classic run does nothing for findings.
#pragma once

#include "config/settings_image.hpp"
#include "findings/finding.hpp"
#include "to_binary/carried_state.hpp"
#include "to_binary/outside_words.hpp"
#include "to_binary/warnings.hpp"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace optswap {

// What an option changes. A handler given only this prints nothing.
struct OptionEffects {
    static constexpr bool kFindings = false;
    SettingsImage& image;
    CarriedState carried = CarriedState();
};

// What an option changes, and where its warning lines go.
struct OptionContext : OptionEffects {
    Warnings& warnings;
};

// What an option changes, and where its findings go. The handlers are given
// pointers into bytes the context knows the source offset of: the block
// reader's span, or the token the character reader gathered.
struct FindingContext : OptionEffects {
    static constexpr bool kFindings = true;
    FindingSink& findings;
    OutsideWords outside = OutsideWords(findings);
    const std::uint8_t* span = nullptr;
    std::uint64_t span_offset = 0;  // of the byte at span

    void place(const std::uint8_t* bytes, std::uint64_t offset) {
        span = bytes;
        span_offset = offset;
    }
    // The offset of the "-" of the option whose token (from its letter on) starts at token.
    std::uint64_t option_at(const std::uint8_t* token) const {
        return span_offset + static_cast<std::uint64_t>(token - span) - 1;
    }
    void add(FindingCode code, const std::uint8_t* token, FindingText message) {
        findings.add(Finding{code, option_at(token), std::move(message)});
    }
};

// The handlers of options without findings are given this.
template <class Context>
using QuietContext = std::conditional_t<Context::kFindings, Context, OptionEffects>;

// A classic warning about the option of option_char whose token starts at token.
inline void warn(OptionContext& context, Warning warning, std::uint8_t option_char, const std::uint8_t*) {
    context.warnings.add(warning, option_char);
}
inline void warn(FindingContext& context, Warning warning, std::uint8_t option_char, const std::uint8_t* token) {
    context.add(warning == Warning::invalid_option ? FindingCode::invalid_option : FindingCode::text_too_long,
                token, FindingText::lasting(warning_text(warning, option_char)));
}

}  // namespace optswap
