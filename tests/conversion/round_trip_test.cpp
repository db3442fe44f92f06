// What a round trip binary -> text -> binary keeps, for random settings: every
// setting an option can express, but for the few the two forms cannot both
// express. Any other difference fails, so a new exception cannot slip in.
#include <optswap/convert.hpp>

#include "support/config_bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace optswap {
namespace {

using testing::item_data;

// The settings an option can express, with the values it can give them.
struct NumberSetting {
    std::uint16_t item;
    std::vector<std::uint16_t> values;
};

std::vector<NumberSetting> number_settings() {
    std::vector<NumberSetting> settings = {
        {4, {0, 2}}, {8, {0, 1, 2, 3, 4, 5}}, {200, {0, 1, 2}}, {202, {0, 1, 2}}, {207, {0, 1}},
    };
    for (std::uint16_t item = 100; item <= 132; ++item)
        settings.push_back({item, {0, 1}});
    for (const std::uint16_t item : {201, 203, 204, 205, 206, 211, 213, 214, 215, 216, 217, 218,
                                     219, 220, 221, 222, 223, 225, 226})
        settings.push_back({item, {0, 1}});
    return settings;
}

struct StringSetting {
    std::uint16_t item;
    std::size_t field;
};

constexpr StringSetting kStringSettings[] = {
    {300, 68}, {301, 68}, {302, 68}, {303, 80}, {304, 10}, {305, 10}, {306, 10}, {308, 30},
    {309, 30}, {310, 30}, {311, 30}, {312, 30}, {313, 30}, {314, 30}, {315, 30}, {316, 30},
};

// A -D text as the binary form keeps it, and the text item 307 holds once
// it has been written as -D lines and read back.
struct DText {
    std::string text;
    std::string kept;

    void add(std::string_view piece, std::string_view what_is_kept) {
        text += piece;
        kept += what_is_kept;
    }
    void add(char c) { add(std::string_view(&c, 1), std::string_view(&c, 1)); }
};

class Settings {
public:
    explicit Settings(std::uint32_t seed) : random_(seed) {}

    std::string pick(std::string_view alphabet, std::size_t most) {
        std::string text(std::uniform_int_distribution<std::size_t>(0, most)(random_), ' ');
        for (char& c : text)
            c = one_of(alphabet);
        return text;
    }
    char one_of(std::string_view alphabet) {
        return alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random_)];
    }
    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random_) < percent; }
    std::uint16_t value(const std::vector<std::uint16_t>& values) {
        return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random_)];
    }

    // Entries NAME or NAME=VALUE, each ended by ";", built a piece at a time
    // with what the lines keep of each piece: every entry becomes one -D
    // line, read back up to its line end with a ";" put behind it.
    DText d_text() {
        DText d;
        bool last_entry_has_text = false;
        for (int entries = std::uniform_int_distribution<int>(0, 4)(random_); entries > 0; --entries) {
            DText entry;
            // Blanks in a name have no line form.
            for (const char c : pick("ABCXYZ_09  \\", 8)) {
                if (c == '\\')
                    add_escaped(entry);
                else
                    entry.add(std::string_view(&c, 1), c == ' ' ? "" : std::string_view(&c, 1));
            }
            if (chance(70)) {
                entry.add('=');
                add_value(entry);
            }
            if (d.text.size() + entry.text.size() + 1 > 126)
                break;
            last_entry_has_text = !entry.text.empty();
            entry.add(';');
            d.add(entry.text, entry.kept);
        }
        // The binary form need not end with a ";", and may end with a lone
        // backslash: the last entry's line is read back with a ";" all the same.
        if (last_entry_has_text && chance(30)) {
            d.text.pop_back();
            if (chance(50))
                d.text += '\\';
        }
        return d;
    }

private:
    // A backslash passes the character behind it into the line, where it
    // stands for itself, a ";" too: the backslash is lost.
    void add_escaped(DText& entry) {
        const char c = one_of("\\;= a");
        const char escaped[] = {'\\', c};
        entry.add(std::string_view(escaped, 2), std::string_view(&c, 1));
    }

    // Blanks right after an "=" have no line form; the others in a value have.
    void add_value(DText& entry) {
        bool after_equals = true;
        for (const char c : pick("abc019 _=\\", 8)) {
            if (c == '\\')
                add_escaped(entry);
            else
                entry.add(std::string_view(&c, 1), c == ' ' && after_equals ? "" : std::string_view(&c, 1));
            after_equals = c == '=' || (c == ' ' && after_equals);
        }
    }

    std::mt19937 random_;
};

std::string c_string(std::string_view field) { return std::string(field.substr(0, field.find('\0'))); }

std::uint16_t number(std::string_view data) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(data[0]) |
                                      static_cast<std::uint8_t>(data[1]) << 8);
}

TEST(RoundTrip, KeepsEverySettingButTheListedExceptions) {
    const std::vector<NumberSetting> numbers = number_settings();
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        Settings random(seed);
        std::map<std::uint16_t, std::uint16_t> set;
        std::map<std::uint16_t, std::string> texts;
        for (const NumberSetting& setting : numbers)
            set[setting.item] = random.value(setting.values);
        for (const StringSetting& setting : kStringSettings)
            texts[setting.item] = random.pick("abcXYZ019/_+-.", setting.field - 1);
        const DText d_text = random.d_text();
        texts[307] = d_text.text;

        std::string records;
        for (const auto& [item, value] : set)
            records += testing::number_record(item, value);
        for (const auto& [item, text] : texts)
            records += testing::string_record(item, text, item == 307 ? 127 : 68);
        const Conversion text = convert(testing::binary_file(records));
        ASSERT_EQ(text.status, 0) << text.messages;
        const Conversion back = convert(text.output);
        ASSERT_EQ(back.status, 0) << back.messages;
        ASSERT_EQ(back.direction, Direction::text_to_binary);

        for (const auto& [item, value] : set) {
            const std::uint16_t kept = number(item_data(back.output, item));
            if (kept == value)
                continue;
            SCOPED_TRACE(::testing::Message() << "item " << item << " was " << value << ", is " << kept);
            // Both "mlt" switches are written "-wmlt-", which turns item 130 off.
            const bool mlt = item == 130 && kept == 0 && (value == 1 || set[131] == 1);
            // "pro" and "mlt" name 126 and 130 first: 129 and 131 are never set by name.
            const bool second_name = (item == 129 || item == 131) && kept == 0;
            const bool pro = item == 126 && kept == 1 && set[129] == 1;
            // "-2" is no option: item 200 cannot be 2 from text.
            const bool two = item == 200 && value == 2 && kept == 0;
            // -p turns item 226 off.
            const bool p = item == 226 && set[219] == 1 && kept == 0;
            EXPECT_TRUE(mlt || second_name || pro || two || p);
        }
        for (const auto& [item, original] : texts) {
            SCOPED_TRACE(::testing::Message() << "item " << item << " was \"" << original << "\"");
            // Compared as strings: what stood behind a terminator is not a setting.
            const std::string kept = c_string(item_data(back.output, item));
            if (item == 303)  // the output name's line is cut at its first "."
                EXPECT_EQ(kept, original.substr(0, original.find('.')));
            else if (item == 307)
                EXPECT_EQ(kept, d_text.kept);
            else
                EXPECT_EQ(kept, original);
        }
    }
}

}  // namespace
}  // namespace optswap
