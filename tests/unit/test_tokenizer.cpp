// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The tokenizer's word and option search, both byte scans, against a model
// that splits with strtok_r, with every text placed so that its read-ahead
// ends at an unreadable page.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "byte_scans.h"
#include "tokenizer.h"

namespace {

using kovaafp::ByteScan;
using kovaafp::OptionWord;
using kovaafp::Token;
using kovaafp::Tokenizer;
using kovaafp::test::scanName;
using kovaafp::test::scansOfThisProcessor;
using Words = std::vector<std::string>;

constexpr OptionWord kZoneOption("-zone");

// A text at the end of a readable page, so that reading more than the
// read-ahead past its NUL faults. The read-ahead holds bytes that would be
// words and options if they were read as text.
class TextAtPageEnd {
  public:
    explicit TextAtPageEnd(const std::string &text) {
        pageSize_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        std::size_t bytes = text.size() + 1 + kovaafp::kTokenizerReadAhead;
        std::size_t readable = (bytes + pageSize_ - 1) / pageSize_ * pageSize_;
        mappedSize_ = readable + pageSize_;
        void *mapping =
            mmap(nullptr, mappedSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) {
            ADD_FAILURE() << "mmap failed";
            return;
        }
        mapping_ = static_cast<char *>(mapping);
        mprotect(mapping_ + readable, pageSize_, PROT_NONE);
        text_ = mapping_ + readable - bytes;
        std::memcpy(text_, text.data(), text.size());
        text_[text.size()] = '\0';
        std::memset(text_ + text.size() + 1, 'z', kovaafp::kTokenizerReadAhead);
        std::memcpy(text_ + text.size() + 1, " -zone x", 8);
    }
    ~TextAtPageEnd() {
        if (mapping_ != nullptr) {
            munmap(mapping_, mappedSize_);
        }
    }
    TextAtPageEnd(const TextAtPageEnd &) = delete;
    TextAtPageEnd &operator=(const TextAtPageEnd &) = delete;

    char *text() const { return text_; }

  private:
    std::size_t pageSize_ = 0;
    std::size_t mappedSize_ = 0;
    char *mapping_ = nullptr;
    char *text_ = nullptr;
};

// ---- the model ----

// The words up to the first NUL, as strtok_r splits them with " \t\n".
Words modelWords(const std::string &text) {
    std::string copy = text.substr(0, text.find('\0'));
    Words words;
    char *rest = nullptr;
    for (char *word = strtok_r(&copy[0], " \t\n", &rest); word != nullptr;
         word = strtok_r(nullptr, " \t\n", &rest)) {
        words.emplace_back(word);
    }
    return words;
}

bool isZoneOption(const std::string &word) {
    if (word.size() != 5 || word[0] != '-') {
        return false;
    }
    for (std::size_t i = 1; i < word.size(); ++i) {
        char lowered = static_cast<char>(word[i] | 0x20);
        if (lowered != "-zone"[i]) {
            return false;
        }
    }
    return true;
}

// What the zone list asks of a line: its first word, then each option and the
// word behind it, until no option or no word is left.
Words modelZoneWalk(const std::string &text) {
    Words words = modelWords(text);
    Words walk;
    if (words.empty()) {
        return walk;
    }
    walk.push_back(words[0]);
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (isZoneOption(words[i])) {
            walk.push_back(words[i]);
            if (i + 1 == words.size()) {
                break;
            }
            walk.push_back(words[++i]);
        }
    }
    return walk;
}

// ---- the tokenizer, on the same text ----

// Each token's text must be its length long: the word is ended in place.
std::string textOf(const Token &token) {
    EXPECT_EQ(std::strlen(token.text), token.length) << token.text;
    return std::string(token.text, token.length);
}

Words tokenizerWords(const std::string &text, ByteScan scan) {
    TextAtPageEnd placed(text);
    Tokenizer words(placed.text(), scan);
    Words result;
    for (Token word = words.next(); word; word = words.next()) {
        result.push_back(textOf(word));
    }
    EXPECT_FALSE(words.next()) << "a used-up text stays used up";
    return result;
}

Words tokenizerZoneWalk(const std::string &text, ByteScan scan) {
    TextAtPageEnd placed(text);
    Tokenizer words(placed.text(), scan);
    Words walk;
    Token interface = words.next();
    if (!interface) {
        return walk;
    }
    walk.push_back(textOf(interface));
    for (Token option = words.nextOption(kZoneOption); option;
         option = words.nextOption(kZoneOption)) {
        walk.push_back(textOf(option));
        Token value = words.next();
        if (!value) {
            break;
        }
        walk.push_back(textOf(value));
    }
    return walk;
}

// "eth0|-zone|Lab" with control bytes shown, for failure messages.
std::string shown(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\0') {
            out += "<NUL>";
        } else if (c == '\t') {
            out += "<TAB>";
        } else if (c == '\n') {
            out += "<LF>";
        } else if (c == '\r') {
            out += "<CR>";
        } else {
            out += c;
        }
    }
    return out;
}

class TokenizerScan : public testing::TestWithParam<ByteScan> {
  protected:
    void expectAsModel(const std::string &text) const {
        EXPECT_EQ(tokenizerWords(text, GetParam()), modelWords(text)) << "text: " << shown(text);
        EXPECT_EQ(tokenizerZoneWalk(text, GetParam()), modelZoneWalk(text))
            << "text: " << shown(text);
    }
};

// ---- cases at the blocks' edges ----

// Words of every length up to and across two blocks, after every amount of
// lead-in, so that word ends and separators fall on each byte of a block.
TEST_P(TokenizerScan, wordsAcrossBlockEdges) {
    for (std::size_t lead = 0; lead < 20; ++lead) {
        for (std::size_t length = 1; length <= 35; ++length) {
            std::string word(length, 'w');
            expectAsModel(std::string(lead, ' ') + word + " x");
            expectAsModel(std::string(lead, 'a') + "\t" + word);
            expectAsModel("eth0" + std::string(lead, ' ') + word + "\r\t-zone " + word);
        }
    }
}

// The option in each spelling at each offset, against near misses in the same places.
TEST_P(TokenizerScan, optionSpellingsAtBlockEdges) {
    const Words spellings = {"-zone", "-ZONE", "-Zone", "-zOnE", "-zonE"};
    // A carriage return with the case bit set reads as '-', so it must not pass for one.
    const Words nearMisses = {"zone",  "-zon",   "-zones",  "--zone",  "x-zone",
                              "-z0ne", "\rzone", "\r-zone", "-zone\r", "+zone"};
    for (std::size_t offset = 0; offset < 34; ++offset) {
        std::string lead = "eth0" + std::string(offset, ' ');
        for (const std::string &option : spellings) {
            expectAsModel(lead + option + " Lab");
            expectAsModel(lead + option);
            expectAsModel(lead + option + "\tLab -zone Two");
            expectAsModel(lead + option + std::string(1, '\0') + "Lab");
        }
        for (const std::string &nearMiss : nearMisses) {
            expectAsModel(lead + nearMiss + " Lab -zone Real");
        }
    }
}

// A word that begins with the option's letter, at the text's start and at the
// search's start, is no option however it goes on.
TEST_P(TokenizerScan, theLetterWithoutItsDashIsNoOption) {
    for (const std::string &text :
         {std::string("zone -zone A"), std::string("eth0 zone"), std::string("eth0 -zone zone"),
          std::string("eth0 -zone -zone -zone x"), std::string("eth0 z-zone a"),
          std::string("-zone -zone B"), std::string("eth0 -zonezone C")}) {
        expectAsModel(text);
    }
}

// Texts without a word, and texts cut short by a NUL.
TEST_P(TokenizerScan, emptyBlankAndCutTexts) {
    for (const std::string &text :
         {std::string(""), std::string(" \t\n "), std::string(40, ' '), std::string("\0eth0", 5),
          std::string("eth0\0 -zone A", 13), std::string("eth0 -zone\0 A", 13),
          std::string("eth0 -zone A\0-zone B", 20), std::string("\r"), std::string("\x01\x1f")}) {
        expectAsModel(text);
    }
}

// Many random lines built from the pieces above, the same ones on every run.
TEST_P(TokenizerScan, randomLinesAgreeWithTheModel) {
    const Words pieces = {
        "eth0",      "-zone", "-ZONE",  "-zOne",  "-zones", "zone",
        "\"Sales\"", "\"My",  "Zone\"", "-phase", "2",      "-net",
        "0-65534",   "#",     "\r",     "z",      "-z",     "Engineering-Building-West-Wing-Floor",
        "Lab-7155"};
    const Words separators = {" ", "\t", "\n", "  ", " \t ", std::string(17, ' ')};
    std::mt19937 random(20261224);
    for (int line = 0; line < 4000; ++line) {
        std::string text;
        int wordCount = static_cast<int>(random() % 12);
        for (int i = 0; i < wordCount; ++i) {
            if (random() % 4 != 0) {
                text += separators[random() % separators.size()];
            }
            text += pieces[random() % pieces.size()];
        }
        if (random() % 16 == 0) {
            text.insert(random() % (text.size() + 1), 1, '\0');
        }
        expectAsModel(text);
    }
}

INSTANTIATE_TEST_SUITE_P(Scans, TokenizerScan, testing::ValuesIn(scansOfThisProcessor()), scanName);

#if defined(__x86_64__) || defined(__i386__)
// The SSE2 search for a name's last quote, which the 32-bit build takes in
// place of memrchr, against memrchr: names of every length up to and across
// two blocks, after every lead-in, with no quote, one on each byte, or two;
// the bytes behind the name hold quotes, which must not count.
TEST(LastByteSse2, findsWhatMemrchrFinds) {
    if (kovaafp::fastestByteScan() != ByteScan::kSse2) {
        GTEST_SKIP() << "no SSE2 on this processor";
    }
    for (std::size_t lead = 0; lead < 16; ++lead) {
        for (std::size_t length = 0; length <= 35; ++length) {
            std::vector<std::string> names{std::string(length, 'n')};
            for (std::size_t quote = 0; quote < length; ++quote) {
                std::string one(length, 'n');
                one[quote] = '"';
                names.push_back(one);
                std::string two = one;
                two[quote / 2] = '"';
                names.push_back(two);
            }
            for (const std::string &name : names) {
                TextAtPageEnd placed(std::string(lead, ' ') + name + "\"\"");
                char *text = placed.text() + lead;
                EXPECT_EQ(kovaafp::lastByteSse2(text, length, '"'),
                          static_cast<char *>(memrchr(text, '"', length)))
                    << "lead " << lead << ", name " << name;
            }
        }
    }
}
#endif

// The 32-bit suite runs on processors with SSE2, and must run its SSE2 path too.
TEST(ByteScan, anX86ProcessorWithSse2RunsTheSse2Scan) {
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(kovaafp::fastestByteScan(),
              __builtin_cpu_supports("sse2") ? ByteScan::kSse2 : ByteScan::kPortable);
#else
    EXPECT_EQ(kovaafp::fastestByteScan(), ByteScan::kPortable);
#endif
}

} // namespace
