#include "to_text/d_block.hpp"

#include "config/catalogue.hpp"

#include <cstddef>

namespace optswap {

namespace {

// Entries are separated by ";". Blanks are dropped in an entry's name and
// kept in its value; a backslash passes the next character through unchanged.
// The classic expander tells nothing; the one that tells notes the first
// byte its lines do not carry back.
template <bool kTellsLosses>
class DTextExpander {
public:
    DTextExpander(std::string_view text, OptionLine& out) : text_(text), out_(out) {}

    void run() {
        out_.push(kDTextItem.letter);
        while (!at_end()) {
            const char c = text_[next_++];
            switch (c) {
            case kDEntrySeparator:
                end_entry();
                if (at_end())
                    return;
                out_.push('-');
                out_.push(kDTextItem.letter);
                break;
            case ' ':
                if (in_value_)
                    out_.push(' ');
                else
                    lose(DTextLoss::blank_in_name);
                break;
            case '=':
                out_.push('=');
                in_value_ = true;
                while (!at_end() && text_[next_] == ' ') {
                    lose(DTextLoss::blank_after_equals);
                    ++next_;
                }
                break;
            case '\\':
                lose(DTextLoss::backslash);
                if (!at_end())
                    out_.push(text_[next_++]);
                break;
            default:
                if constexpr (kTellsLosses) {
                    if (kLineEnd.find(c) != std::string_view::npos)
                        lose(DTextLoss::line_end);
                }
                out_.push(c);
            }
        }
        close_lost_entry(text_.size());
        out_.append(kLineEnd);
    }

    const DTextLosses& losses() const { return losses_; }

private:
    bool at_end() const { return next_ == text_.size(); }
    void end_entry() {
        close_lost_entry(next_ - 1);
        if constexpr (kTellsLosses)
            entry_start_ = next_;
        in_value_ = false;
        out_.append(kLineEnd);
    }
    void lose(DTextLoss loss) {
        if constexpr (kTellsLosses) {
            if (losses_.first == DTextLoss::none)
                losses_ = {loss, entry_start_, 0};
        }
    }
    // The entry of the first loss ends at end, if it is the one ending.
    void close_lost_entry(std::size_t end) {
        if constexpr (kTellsLosses) {
            if (losses_.first != DTextLoss::none && losses_.entry_end == 0 && losses_.entry_start == entry_start_)
                losses_.entry_end = end;
        }
    }

    std::string_view text_;
    OptionLine& out_;
    std::size_t next_ = 0;
    bool in_value_ = false;
    std::size_t entry_start_ = 0;
    DTextLosses losses_;
};

}  // namespace

void expand_d_text(std::string_view text, OptionLine& out) { DTextExpander<false>(text, out).run(); }

DTextLosses expand_d_text_telling_losses(std::string_view text, OptionLine& out) {
    DTextExpander<true> expander(text, out);
    expander.run();
    return expander.losses();
}

}  // namespace optswap
