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
// carriage return is no separator, so it stays in its word. The position lives
// in the object, never in the library, so calls on other threads share nothing.
class Tokenizer {
  public:
    explicit Tokenizer(char *text) noexcept : position_(text) {}

    // The next word, or an empty token when the text is used up.
    Token next() noexcept;

  private:
    char *position_;
};

} // namespace kovaafp

#endif
