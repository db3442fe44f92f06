// What one option passes on to the options after it, besides the settings
// image: whether a -u came before (a later -p- then leaves item 226 alone),
// and how many characters of -D text item 307 holds.
//
// A run over a later part of a large option file does not know these yet: it
// starts from a guess, and the state records which of the two the run read
// before setting it itself, so the part's result is used only when the
// guesses it rested on were right.
#pragma once

#include "config/catalogue.hpp"

#include <cstddef>

namespace optswap {

struct CarriedValues {
    bool u_option_seen = false;
    std::size_t d_text_length = 0;
};

// What a run over a later part of a file guesses: item 307 full (it holds
// at most 126 characters of -D text, so it fills early in any file with
// many -D lines, and from then on stays full), and -u as the parts applied
// so far say.
constexpr CarriedValues guess_for_later_part(bool u_option_seen) { return {u_option_seen, kDTextCapacity}; }

class CarriedState {
public:
    explicit CarriedState(CarriedValues start = {}) : values_(start) {}

    // For the handlers.
    bool u_option_seen() {
        read_start_u_option_seen_ |= !u_option_in_run_;
        return values_.u_option_seen;
    }
    void note_u_option() {
        values_.u_option_seen = true;
        u_option_in_run_ = true;
    }
    // Every -D reads it: the text goes on from where the earlier ones ended.
    std::size_t d_text_length() {
        read_start_d_text_length_ = true;
        return values_.d_text_length;
    }
    void set_d_text_length(std::size_t length) { values_.d_text_length = length; }

    // For a run over part of a file: the values now, and what the run read
    // of the values it started from.
    const CarriedValues& values() const { return values_; }
    bool read_start_u_option_seen() const { return read_start_u_option_seen_; }
    bool read_start_d_text_length() const { return read_start_d_text_length_; }
    bool u_option_in_run() const { return u_option_in_run_; }

private:
    CarriedValues values_;
    bool read_start_u_option_seen_ = false;
    bool read_start_d_text_length_ = false;
    bool u_option_in_run_ = false;
};

}  // namespace optswap
