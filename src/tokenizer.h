// Splits a line of a configuration file into words, in place.
#ifndef KOVAAFP_TOKENIZER_H
#define KOVAAFP_TOKENIZER_H

#include <cstddef>

namespace kovaafp {

// One word of the text: NUL-terminated in place, with its length in bytes.
struct Token {
    char *text = nullptr;
    std::size_t length = 0;

    explicit operator bool() const noexcept { return text != nullptr; }
};

// Words are separated by blanks, tabs and newlines; a run of them counts as one
// and those at the start are passed over, as strtok_r splits with " \t\n". A
// carriage return is no separator, so it stays in its word. The text ends at
// its length or at its first NUL, whichever comes first. The position lives in
// the object, never in the library, so calls on other threads share nothing.
class Tokenizer {
  public:
    // text[length] must be readable and writable (the line reader leaves a NUL there).
    Tokenizer(char *text, std::size_t length) noexcept : position_(text), end_(text + length) {}

    // The next word, or an empty token when the text is used up.
    Token next() noexcept;

    // The next word that equals `option` with its letters in either case,
    // passing over the words before it unsplit; an empty token when there is
    // none. `option` is one byte that is no letter followed by small ASCII
    // letters ("-zone"); its first letter is what the text is searched for.
    Token nextOption(const char *option, std::size_t length) noexcept;

  private:
    char *position_;
    char *end_;
};

} // namespace kovaafp

#endif
