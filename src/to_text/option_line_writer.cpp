/*
 * Turns the significant records of a binary file into option text. The record reader supplies them
 * one by one, build_line puts each together in a line buffer that is reused for the whole run, and
 * the result is written before the next record is read. Value-table items have their text looked
 * up, item 307 expands into a block of lines, and other items start from their text form. A table
 * value without text aborts the conversion.
 */
#include "to_text/option_line_writer.hpp"

#include "config/catalogue.hpp"
#include "driver/checked_io.hpp"
#include "to_text/record_reader.hpp"

#include <optional>

namespace optswap {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Blanks are dropped in an entry's name and kept in its value; a backslash
// passes the next character through unchanged.
class DTextExpander {
public:
    DTextExpander(std::string_view text, OptionLine& out) : text_(text), out_(out) {}

    void run() {
        out_.push('D');
        while (!at_end()) {
            const char c = text_[next_++];
            switch (c) {
            case ';':
                end_entry();
                // With "A;" the line end is already out, so returning here avoids a bare "-D"
                // line.
                if (at_end())
                    return;
                out_.append("-D");
                break;
            case ' ':
                if (in_value_)
                    out_.push(' ');
                break;
            case '=':
                out_.push('=');
                // From here to the next ";" blanks are kept, except directly after an "=": "A B= c
                // d" becomes "DAB=c d".
                in_value_ = true;
                while (!at_end() && text_[next_] == ' ')
                    ++next_;
                break;
            case '\\':
                // A backslash at the very end has nothing to pass through and is dropped.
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

// The value-table items' text for the record's value; aborts on a value
// that has no text form.
std::string_view table_text(const Record& record, ByteSink& messages) {
    std::optional<std::string_view> text;
    switch (record.identifier) {
    case 8: text = m_table_text(record.value()); break;
    case 200: text = one_table_text(record.value()); break;
    // Stands for item 202, the one identifier left that has_value_table lets through.
    default: text = f_table_text(record.value()); break;
    }
    if (!text)
        abort_conversion(messages, "Invalid configuration item\n");
    return *text;
}

constexpr bool has_value_table(std::uint16_t identifier) {
    return identifier == 8 || identifier == 200 || identifier == 202;
}

void build_line(const Record& record, ByteSink& messages, OptionLine& line) {
    line.clear();
    line.append(record.category == 1 ? "-w" : "-");
    if (has_value_table(record.identifier)) {
        line.append(table_text(record, messages));
    } else if (record.identifier == 307) {
        expand_d_text(record.text(), line);
    } else {
        // Dereferenced unchecked, so the reader must hand over only records whose item has a text
        // form. For a number this is the whole line; its value is not written.
        line.append(*record.descriptor->text_form);
        if (record.category == 3)
            line.append(record.text());
        // The cut has to come before the line end is added, or it would take the line end with it.
        if (record.identifier == 303)
            line.truncate(line.view().find('.'));
    }
    line.append(kLineEnd);
}

}  // namespace

void expand_d_text(std::string_view text, OptionLine& out) { DTextExpander(text, out).run(); }

int binary_to_text(ByteSource& source, ByteSink& destination, ByteSink& messages) {
    RecordReader reader(source, messages);
    OptionLine line;
    while (reader.next_significant_item() >= 0) {
        build_line(reader.record(), messages, line);
        write_block(destination, messages, line.view().data(), line.view().size());
    }
    return 0;
}

}  // namespace optswap
