#include "to_text/d_block.hpp"

#include "config/catalogue.hpp"

#include <cstddef>

namespace optswap {

namespace {

// Entries are separated by ";". Blanks are dropped in an entry's name and
// kept in its value; a backslash passes the next character through unchanged.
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
                break;
            case '=':
                out_.push('=');
                in_value_ = true;
                while (!at_end() && text_[next_] == ' ')
                    ++next_;
                break;
            case '\\':
                if (!at_end())
                    out_.push(text_[next_++]);
                break;
            default:
                out_.push(c);
            }
        }
        out_.append(kLineEnd);
    }

private:
    bool at_end() const { return next_ == text_.size(); }
    void end_entry() {
        in_value_ = false;
        out_.append(kLineEnd);
    }

    std::string_view text_;
    OptionLine& out_;
    std::size_t next_ = 0;
    bool in_value_ = false;
};

}  // namespace

void expand_d_text(std::string_view text, OptionLine& out) { DTextExpander(text, out).run(); }

}  // namespace optswap
